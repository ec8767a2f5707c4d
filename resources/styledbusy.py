#!/usr/bin/python3
"""Writes the busy animation of the windows: twelve dots on a ring, one lit per frame (48 x 48, GIF89a)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import minibusy  # noqa: E402

PALETTE = [(0, 0, 0), (150, 150, 150), (255, 201, 0), (0, 0, 0)]  # 0 is transparent

if __name__ == "__main__":
    minibusy.write_gif(sys.argv[1], size=48, frames=12, ring=18.0, dot=9.0, palette=PALETTE, delay=8)
