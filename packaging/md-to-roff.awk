# Turns the SCPI reference (scpi-reference.md: headings, paragraphs, lists
# and two-column tables) into a section of the manual page for help2man's
# include file. Usage: awk -f md-to-roff.awk scpi-reference.md
function escape(text) {
    gsub(/\\/, "\\\\e", text)
    gsub(/-/, "\\\\-", text)
    return text
}
# Escapes the text and sets `code` in bold.
function inline(text,    out) {
    out = ""
    while (match(text, /`[^`]*`/)) {
        out = out escape(substr(text, 1, RSTART - 1)) "\\fB" escape(substr(text, RSTART + 1, RLENGTH - 2)) "\\fR"
        text = substr(text, RSTART + RLENGTH)
    }
    out = out escape(text)
    # A line starting with a dot or quote would be read as a request.
    if (out ~ /^[.']/)
        out = "\\&" out
    return out
}
function flushRow(    cells, n) {
    if (pending == "")
        return
    n = split(pending, cells, / \| /)
    sub(/^\| /, "", cells[1])
    sub(/ \|$/, "", cells[n])
    print ".TP"
    print inline(cells[1])
    print inline(cells[2])
    pending = ""
    text = 0
}
/^# / {
    print "[SCPI COMMANDS]"
    print "The full reference of remote control, also installed as"
    print ".IR /usr/share/doc/vornalis/scpi\\-reference.md ."
    next
}
/^## / {
    flushRow()
    print ".SS " inline(substr($0, 4))
    text = 0
    next
}
/^\|[-|]+\|$/ {
    # The row before a separator is the table's heading.
    pending = ""
    next
}
/^\| / {
    flushRow()
    pending = $0
    next
}
/^- / {
    flushRow()
    print ".IP \\(bu 2"
    print inline(substr($0, 3))
    text = 1
    next
}
/^$/ {
    flushRow()
    # Paragraphs are parted; headings and tables part themselves.
    if (text)
        print ".PP"
    text = 0
    next
}
{
    flushRow()
    line = $0
    sub(/^ +/, "", line)
    print inline(line)
    text = 1
}
END {
    flushRow()
}
