"""What Wine shows differently from Windows, and how the comparison of the
two builds allows for it. Each entry is named with its reason; nothing else
is excused.

- Home/End: tmux's Home and End reach Wine's console with no key code, so
  the line editor never sees them. Under Wine each is typed as the Left or
  Right presses that take the insertion point to the same place.
- Ctrl+C: under Wine an interrupt ends even a trivial program with exit
  code 0, where the Linux build ends by the signal. No session types it:
  they end at the job's end or by Escape.
"""

ARTIFACTS = {
    "Home/End": "tmux's Home and End reach Wine's console with no key code; under Wine "
                "they are typed as the Left or Right presses that reach the same place",
    "Ctrl+C": "under Wine an interrupt ends even a trivial program with exit code 0; "
              "no session types it",
}

WIDTH = 80  # the pane's width: the line editor's rows


def keys_for_wine(keys):
    """The keys of one answer with Home and End made arrow presses. Returns
    the keys (a repeated key as (name, count)) and whether any was made."""
    out = []
    length = point = 0
    made = False
    for key in keys:
        if key == "Home":
            out.append(("Left", point))
            point = 0
            made = True
            continue
        if key == "End":
            out.append(("Right", length - point))
            point = length
            made = True
            continue
        out.append(key)
        if key == "Left":
            point = max(0, point - 1)
        elif key == "Right":
            point = min(length, point + 1)
        elif key == "BSpace":
            if point > 0:
                point -= 1
                length -= 1
        elif key == "DC":
            if point < length:
                length -= 1
        elif key == "Up":
            if point >= WIDTH:
                point -= WIDTH
        elif key == "Down":
            if point + WIDTH <= length:
                point += WIDTH
        elif key == "Escape":
            point = length = 0
        elif key != "Enter":
            length += len(key)
            point += len(key)
    return out, made
