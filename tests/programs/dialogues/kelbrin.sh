# kelbrin's cases for debian/tests/dialogues: a dialogue with status 0 and
# nothing on standard error, and the report and status of a negative array
# size (201) on standard error.
run kelbrin-dialogue kelbrin '2\nBerline\n3\n5\nCitadine\n2\n4\n\n' 0
has kelbrin-dialogue out 'Taxe =  1.3000000000000000E+002'
has kelbrin-dialogue out 'Taxe =  1.6500000000000000E+002'
quiet kelbrin-dialogue

run kelbrin-negative kelbrin '-1\n' 201
reported kelbrin-negative err 201
