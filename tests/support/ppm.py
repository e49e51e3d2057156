"""Binary PPM images, as screenshot tools (grim, and others asked for PPM) write them."""


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM of 8-bit components. The header is "P6", the width,
    the height and the maximum value, each after white space, and then one white-space byte."""
    fields, at = [], 0
    while len(fields) < 4 and at < len(data):
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if len(fields) < 4 or fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not a binary PPM of 8-bit components: {fields}")
    return int(fields[1]), int(fields[2]), data[at + 1:]
