#!/usr/bin/python3
"""Converts one figure file with the figconv module: the stream goes to
standard output, and the exit status is figconv's."""
import sys

import figconv

result = figconv.convert_file(sys.argv[1])
sys.stdout.buffer.write(result.stream)
sys.exit(result.status)
