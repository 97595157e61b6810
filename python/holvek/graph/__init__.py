"""Graph result types shared with the native module."""
