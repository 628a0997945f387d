// The platform layer's sources.
