"""The driver's colour finders over small pictures in each pixel layout the
X server may hand over: they look at whole rows at once, so an off-by-one
in a row's slice or a sampled step moves every box a journey clicks."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from journey import Screen  # noqa: E402

WHITE, BLUE, NEAR_BLUE = (255, 255, 255), (0x37, 0x7B, 0xFF), (0x39, 0x79, 0xFD)


def picture(rows, bits_per_pixel, byte_order, pad=0):
    """A Screen of rows of (r, g, b), each line padded by pad bytes."""
    n = bits_per_pixel // 8
    data = bytearray()
    for row in rows:
        for r, g, b in row:
            pixel = [b, g, r] + [0] * (n - 3) if byte_order == 0 else [0] * (n - 3) + [r, g, b]
            data += bytes(pixel)
        data += b"\xee" * pad
    return Screen(len(rows[0]), len(rows), len(rows[0]) * n + pad, bits_per_pixel, byte_order, bytes(data))


def drawn(width, height, blocks):
    """White rows with blocks (left, top, width, height, colour) drawn on."""
    rows = [[WHITE] * width for _ in range(height)]
    for left, top, w, h, colour in blocks:
        for y in range(top, top + h):
            for x in range(left, left + w):
                rows[y][x] = colour
    return rows


LAYOUTS = [(32, 0, 0), (32, 1, 0), (24, 0, 4), (24, 1, 2)]


class FinderTest(unittest.TestCase):
    def test_find(self):
        rows = drawn(40, 12, [(5, 2, 7, 2, BLUE), (30, 9, 1, 1, NEAR_BLUE)])
        cases = [
            # box, tolerance, step, expected
            (None, 8, 1, (5, 2, 26, 8)),
            (None, 1, 1, (5, 2, 7, 2)),
            ((6, 0, 34, 12), 8, 1, (6, 2, 25, 8)),
            ((0, 0, 30, 12), 8, 1, (5, 2, 7, 2)),
            # Every second pixel from the box's corner: rows 2 and 8 show
            # the block's 6, 8 and 10 alone.
            ((0, 0, 40, 12), 8, 2, (6, 2, 5, 1)),
            ((0, 4, 40, 5), 8, 1, None),
        ]
        for layout in LAYOUTS:
            screen = picture(rows, *layout)
            for box, tolerance, step, expected in cases:
                with self.subTest(layout=layout, box=box, tolerance=tolerance, step=step):
                    self.assertEqual(screen.find(BLUE, box, tolerance=tolerance, step=step), expected)

    def test_find_block(self):
        # A run too short on top, a long one below whose middle goes on
        # down two rows further than its ends.
        rows = drawn(50, 12, [(2, 1, 9, 1, BLUE), (20, 4, 12, 1, BLUE), (25, 5, 2, 2, NEAR_BLUE)])
        cases = [
            # box, min_width, tolerance, expected
            ((0, 0, 50, 12), 10, 4, (20, 4, 12, 3)),
            ((0, 0, 50, 12), 10, 1, (20, 4, 12, 1)),
            ((0, 0, 50, 12), 9, 4, (2, 1, 9, 1)),
            # Cut by the box's right edge; a box below the picture is cut too.
            ((0, 0, 30, 40), 10, 4, (20, 4, 10, 1)),
            ((0, 0, 50, 12), 13, 4, None),
            ((0, 0, 8, 12), 10, 4, None),
        ]
        for layout in LAYOUTS:
            screen = picture(rows, *layout)
            for box, min_width, tolerance, expected in cases:
                with self.subTest(layout=layout, box=box, min_width=min_width, tolerance=tolerance):
                    self.assertEqual(screen.find_block(BLUE, box, min_width, tolerance=tolerance), expected)


if __name__ == "__main__":
    unittest.main()
