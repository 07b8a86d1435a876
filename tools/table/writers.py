"""The two copies of the table: the engine's constant arrays and the page's
script, from one list of hits."""

import os

from .facts import SET_NAMES

CPP_PATH = os.path.join("plugin", "Source", "engine", "RwkTableData.cpp")
JS_PATH = os.path.join("page", "js", "table.js")

HEADER = "generated with: python3 tools/gen_table.py"


def num(x):
    x = float(x)
    if x == 0.0:
        return "0.0"
    r = repr(x)
    return r


def cpp_array(name, vals):
    lines = ["const double %s[%d] = {" % (name, len(vals))]
    for i in range(0, len(vals), 6):
        lines.append("    " + ", ".join(num(v) for v in vals[i:i + 6]) + ",")
    lines.append("};")
    return lines


def write_cpp(hits):
    out = ["// " + HEADER,
           "// The measured-instrument table's arrays: every fitted hit's ring modes, strike",
           "// modes, strike noise and late noise. Do not edit by hand; change the generator",
           "// and run it again (page/js/table.js comes from the same run).",
           "",
           "#include \"RwkTable.h\"",
           "",
           "namespace rwk",
           "{",
           "namespace",
           "{"]
    for s in SET_NAMES:
        for h in hits[s]:
            p = "%s%02d" % (s, h.index)
            out.append("// %s, hit %d" % (s, h.index))
            out += cpp_array(p + "_f", [m.f for m in h.ring])
            out += cpp_array(p + "_T", [m.T for m in h.ring])
            out += cpp_array(p + "_ar", [m.A.real for m in h.ring])
            out += cpp_array(p + "_ai", [m.A.imag for m in h.ring])
            if h.strike:
                out += cpp_array(p + "_sf", [m.f for m in h.strike])
                out += cpp_array(p + "_sT", [m.T for m in h.strike])
                out += cpp_array(p + "_sar", [m.A.real for m in h.strike])
                out += cpp_array(p + "_sai", [m.A.imag for m in h.strike])
            out.append("")
        out.append("const Hit %sHits[%d] = {" % (s, len(hits[s])))
        for h in hits[s]:
            p = "%s%02d" % (s, h.index)
            if h.strike:
                sk = "{ %d, %s_sf, %s_sT, %s_sar, %s_sai }" % (len(h.strike), p, p, p, p)
            else:
                sk = "{ 0, nullptr, nullptr, nullptr, nullptr }"
            nb = ", ".join("{ %s }" % ", ".join(num(v) for v in (bd.pk, bd.pt, bd.rise, bd.fd, bd.tail))
                           for bd in h.bands)
            lt = ", ".join("{ %s, %s }" % (num(a), num(b)) for a, b in h.lt)
            out.append("    { %s, %s, %d, %s_f, %s_T, %s_ar, %s_ai," % (
                "true" if h.open else "false", num(h.db), len(h.ring), p, p, p, p))
            out.append("      %s," % sk)
            out.append("      { %s }," % nb)
            out.append("      %s, { %s } }," % ("true" if h.has_lt else "false", lt))
        out.append("};")
        out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const TableSet TABLE_SETS[NSETS] = {")
    for s in SET_NAMES:
        out.append("    { %d, %sHits }," % (len(hits[s]), s))
    out.append("};")
    out.append("} // namespace rwk")
    return "\n".join(out) + "\n"


def js_list(vals):
    return "[" + ", ".join(num(v) for v in vals) + "]"


def write_js(hits):
    out = ["// " + HEADER,
           "// The measured-instrument table in the page's form: per set its fitted hits in",
           "// the engine's order, each with \"open\" (the first kind of hit) and its measured",
           "// values. Do not edit by hand; plugin/Source/engine/RwkTableData.cpp comes from the",
           "// same run.",
           "",
           "var RWK_TABLE = {\"sets\": {"]
    for si, s in enumerate(SET_NAMES):
        out.append("\"%s\": {\"hits\": [" % s)
        for hi_, h in enumerate(hits[s]):
            sk = "{\"n\": %d, \"f\": %s, \"T\": %s, \"ar\": %s, \"ai\": %s}" % (
                len(h.strike), js_list([m.f for m in h.strike]), js_list([m.T for m in h.strike]),
                js_list([m.A.real for m in h.strike]), js_list([m.A.imag for m in h.strike]))
            nb = "[" + ", ".join(js_list((bd.pk, bd.pt, bd.rise, bd.fd, bd.tail)) for bd in h.bands) + "]"
            lt = "[" + ", ".join(js_list(row) for row in h.lt) + "]"
            rec = ("{\"open\": %s, \"db\": %s, \"nf\": %d,\n \"f\": %s,\n \"T\": %s,\n \"ar\": %s,\n \"ai\": %s,\n"
                   " \"sk\": %s,\n \"nb\": %s,\n \"hasLt\": %s, \"lt\": %s}") % (
                "true" if h.open else "false", num(h.db), len(h.ring),
                js_list([m.f for m in h.ring]), js_list([m.T for m in h.ring]),
                js_list([m.A.real for m in h.ring]), js_list([m.A.imag for m in h.ring]),
                sk, nb, "true" if h.has_lt else "false", lt)
            out.append(rec + ("," if hi_ + 1 < len(hits[s]) else ""))
        out.append("]}" + ("," if si + 1 < len(SET_NAMES) else ""))
    out.append("}};")
    out.append("")
    out.append("if (typeof module !== \"undefined\") module.exports = RWK_TABLE;")
    return "\n".join(out) + "\n"


def write_files(root, hits):
    for rel, text in ((CPP_PATH, write_cpp(hits)), (JS_PATH, write_js(hits))):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii", newline="\n") as fh:
            fh.write(text)
