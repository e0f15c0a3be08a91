"""Tools around the quorvel extension module."""
