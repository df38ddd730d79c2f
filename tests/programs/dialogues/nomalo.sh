# nomalo's cases for debian/tests/dialogues: a dialogue with status 0 and
# nothing on standard error, the report and status of a rejected answer
# (106) on standard error, and the fault report of a NaN in the sort (207)
# on standard output.
run nomalo-dialogue nomalo '4\n3.5\n-4.75\n10\n1.25\n\n' 0
has nomalo-dialogue out 'case 0 = -4.7500000000000000E+000'
has nomalo-dialogue out 'Mediane =  2.3750000000000000E+000'
quiet nomalo-dialogue

run nomalo-rejected nomalo '2\n1.5\nabc\n' 106
reported nomalo-rejected err 106

run nomalo-fault nomalo '2\nnan\n1\n' 207
reported nomalo-fault out 207
