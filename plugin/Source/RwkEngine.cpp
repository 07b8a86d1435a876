// The engine (placeholder until it is written).
