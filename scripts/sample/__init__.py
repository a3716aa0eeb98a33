"""Modules that write parts of the sample game folder; see make-sample-data.py."""
