// The real terminal session lives here.
