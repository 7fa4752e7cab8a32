"""A small model of an ECMA-48 terminal of 80 x 25 cells, enough for the bytes Labelwright
writes, and a reference encoder that turns one screen of the model into the next.

The model keeps each cell's glyph and pen. The reference encoder follows the same greedy
rules as the program's renderer, written again independently from the screens alone: it
paints only the cells that differ, each in its own pen (blanks too, since terminals differ
in what an erase leaves behind), reaches each run of them by the shortest of the usual
cursor moves, changes the pen only where it must and erases runs of blanks in the default
pen where that is shorter. Its count is what those rules need for a step, so a renderer that sends more has
wasted bytes; it is not a lower bound, and a cleverer encoding could send fewer.
"""

import codecs

ROWS = 25
COLUMNS = 80

DEFAULT_PEN = (39, 49, False, False)  # foreground, background, bold, blink


class Screen:
    def __init__(self):
        self.cells = [[(" ", DEFAULT_PEN) for _ in range(COLUMNS)] for _ in range(ROWS)]
        self.row = 1
        self.column = 1
        self.pending_wrap = False
        self.cursor_visible = True
        self.pen = DEFAULT_PEN
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._sequence = None  # the escape sequence being read, or None

    def copy(self):
        other = Screen.__new__(Screen)
        other.cells = [list(row) for row in self.cells]
        other.row, other.column = self.row, self.column
        other.pending_wrap = self.pending_wrap
        other.cursor_visible = self.cursor_visible
        other.pen = self.pen
        return other

    def text(self, row):
        return "".join(glyph for glyph, _ in self.cells[row - 1])

    def feed(self, data):
        for character in self._decoder.decode(data):
            if self._sequence is not None:
                self._continue_sequence(character)
            elif character == "\x1b":
                self._sequence = ""
            elif character < " " or character == "\x7f":
                self._control(character)
            else:
                self._put(character)

    # --- writing -------------------------------------------------------------------------

    def _move(self, row, column):
        self.row = max(1, min(ROWS, row))
        self.column = max(1, min(COLUMNS, column))
        self.pending_wrap = False

    def _line_feed(self):
        if self.row == ROWS:
            self.cells.pop(0)
            self.cells.append([(" ", self._blank_pen()) for _ in range(COLUMNS)])
        else:
            self.row += 1

    def _blank_pen(self):
        return (39, self.pen[1], False, False)

    def _put(self, glyph):
        if self.pending_wrap:
            self.column = 1
            self._line_feed()
            self.pending_wrap = False
        self.cells[self.row - 1][self.column - 1] = (glyph, self.pen)
        if self.column == COLUMNS:
            self.pending_wrap = True
        else:
            self.column += 1

    def _control(self, character):
        if character == "\r":
            self._move(self.row, 1)
        elif character == "\n":
            self.pending_wrap = False
            self._line_feed()
        elif character == "\b":
            self._move(self.row, self.column - 1)

    def _continue_sequence(self, character):
        if self._sequence == "":
            if character != "[":  # not a control sequence: a two-byte escape, ignored
                self._sequence = None
            else:
                self._sequence = "["
            return
        if character == "\x18":
            self._sequence = None
            return
        self._sequence += character
        if "@" <= character <= "~":
            body = self._sequence[1:-1]
            self._sequence = None
            self._csi(body, character)

    def _csi(self, body, final):
        if body.startswith("?") or "$" in body:
            if body == "?25" and final in "hl":
                self.cursor_visible = final == "h"
            return  # other modes and queries change no cell
        numbers = [int(part) if part else None for part in body.split(";")] if body else []

        def number(index, default):
            if index < len(numbers) and numbers[index] is not None:
                return numbers[index]
            return default

        if final in "Hf":
            self._move(number(0, 1), number(1, 1))
        elif final == "A":
            self._move(self.row - number(0, 1), self.column)
        elif final == "B":
            self._move(self.row + number(0, 1), self.column)
        elif final == "C":
            self._move(self.row, self.column + number(0, 1))
        elif final == "D":
            self._move(self.row, self.column - number(0, 1))
        elif final == "G":
            self._move(self.row, number(0, 1))
        elif final == "X":
            for column in range(self.column, min(COLUMNS, self.column + number(0, 1) - 1) + 1):
                self.cells[self.row - 1][column - 1] = (" ", self._blank_pen())
        elif final == "J" and number(0, 0) == 2:
            self.cells = [[(" ", self._blank_pen()) for _ in range(COLUMNS)] for _ in range(ROWS)]
        elif final == "K":
            for column in range(self.column, COLUMNS + 1):
                self.cells[self.row - 1][column - 1] = (" ", self._blank_pen())
        elif final == "m":
            self._select_graphic_rendition(numbers or [0])

    def _select_graphic_rendition(self, numbers):
        foreground, background, bold, blink = self.pen
        for code in numbers:
            code = code or 0
            if code == 0:
                foreground, background, bold, blink = DEFAULT_PEN
            elif code == 1:
                bold = True
            elif code == 22:
                bold = False
            elif code == 5:
                blink = True
            elif code == 25:
                blink = False
            elif 30 <= code <= 37 or code == 39 or 90 <= code <= 97:
                foreground = code
            elif 40 <= code <= 47 or code == 49:
                background = code
        self.pen = (foreground, background, bold, blink)


# --- the reference encoder ---------------------------------------------------------------------


def looks_same(a, b):
    return a == b


def _csi_length(number, final):
    return 3 if number == 1 else 3 + len(str(number))


def move_cost(source, target, known=True):
    """Bytes of the shortest of the usual cursor moves from `source` to `target`."""
    (row, column), (to_row, to_column) = source, target
    absolute = 3 if (to_row, to_column) == (1, 1) else (
        3 + len(str(to_row)) + (0 if to_column == 1 else 1 + len(str(to_column))))
    if not known:
        return absolute
    if (row, column) == (to_row, to_column):
        return 0
    candidates = [absolute]
    from_column_one = 0 if to_column == 1 else _csi_length(to_column - 1, "C")
    if row == to_row:
        if to_column > column:
            candidates.append(_csi_length(to_column - column, "C"))
        else:
            candidates.append(_csi_length(column - to_column, "D"))
            candidates.append(column - to_column)  # backspaces
        candidates.append(1 + from_column_one)
        candidates.append(3 + len(str(to_column)))
    elif to_row > row:
        candidates.append(1 + (to_row - row) + from_column_one)
        if column == to_column:
            candidates.append(to_row - row)
            candidates.append(_csi_length(to_row - row, "B"))
    elif column == to_column:
        candidates.append(_csi_length(row - to_row, "A"))
    return min(candidates)


def pen_cost(current, target):
    if current == target:
        return 0
    changes = []
    if current[2] != target[2]:
        changes.append("1" if target[2] else "22")
    if current[0] != target[0]:
        changes.append(str(target[0]))
    if current[1] != target[1]:
        changes.append(str(target[1]))
    if current[3] != target[3]:
        changes.append("5" if target[3] else "25")
    reset = ["0"] if target != DEFAULT_PEN else []
    if target[2]:
        reset.append("1")
    if target[0] != 39:
        reset.append(str(target[0]))
    if target[1] != 49:
        reset.append(str(target[1]))
    if target[3]:
        reset.append("5")
    return 3 + min(len(";".join(changes)), len(";".join(reset)))


def _needed_pen(cell, pen):
    return cell[1]


def _rewrite_cost(cells, column, to_column, pen):
    """Bytes of writing the cells from `column` up to `to_column` again, and the pen after."""
    cost = 0
    for index in range(column, to_column):
        needed = _needed_pen(cells[index - 1], pen)
        cost += pen_cost(pen, needed) + len(cells[index - 1][0].encode())
        pen = needed
    return cost, pen


def reference_bytes(before, after, cursor_known=True):
    """The bytes that the rules above send to turn screen `before` into `after`.

    With `cursor_known` false the terminal's contents, pen and cursor are unknown, as at
    start-up: the pen is reset and the screen cleared first (ESC [ m, ESC [ 2 J).
    """
    cost = 0
    if not cursor_known:
        before = Screen()
        cost += 3 + 4
    pen = before.pen
    row, column = before.row, before.column
    known = cursor_known and not before.pending_wrap
    if after.cursor_visible != before.cursor_visible or not cursor_known:
        cost += 6

    def reach(to_row, to_column):
        nonlocal cost, pen, row, column, known
        move = move_cost((row, column), (to_row, to_column), known)
        if known and to_row == row and to_column > column:
            rewrite, rewrite_pen = _rewrite_cost(after.cells[row - 1], column, to_column, pen)
            if rewrite < move:
                cost += rewrite
                pen = rewrite_pen
                row, column = to_row, to_column
                return
        cost += move
        row, column, known = to_row, to_column, True

    for line in range(1, ROWS + 1):
        old, new = before.cells[line - 1], after.cells[line - 1]
        current = 1
        while current <= COLUMNS:
            cell = new[current - 1]
            if looks_same(old[current - 1], cell):
                current += 1
                continue
            reach(line, current)
            if cell == (" ", DEFAULT_PEN):
                # Erase up to the last differing blank of this run when that is shorter.
                last = current
                scan = current
                while scan <= COLUMNS and new[scan - 1] == (" ", DEFAULT_PEN):
                    if not looks_same(old[scan - 1], new[scan - 1]):
                        last = scan
                    scan += 1
                count = last - current + 1
                if 3 + len(str(count)) < count:
                    needed = _needed_pen(cell, pen)
                    cost += pen_cost(pen, needed) + 3 + len(str(count))
                    pen = needed
                    current = last + 1
                    continue
            needed = _needed_pen(cell, pen)
            cost += pen_cost(pen, needed) + len(cell[0].encode())
            pen = needed
            if current == COLUMNS:
                known = False
            else:
                column = current + 1
            current += 1
    if after.cursor_visible:
        reach(after.row, after.column)
    return cost
