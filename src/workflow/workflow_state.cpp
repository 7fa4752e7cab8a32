// The label workflow's shared state and start-up live here.
