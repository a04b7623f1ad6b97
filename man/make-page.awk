# Makes the manual page of one program from the shared source, program.1.in:
#   awk -v program=floatmix -f make-page.awk program.1.in > floatmix.1
# Lines after `.\" floatmix only` or `.\" fixedmix only` belong to that
# program's page, up to `.\" both`; @program@ and @PROGRAM@ become its name.
BEGIN { keep = 1; upper = toupper(program) }
/^\.\\" (floatmix|fixedmix) only$/ { keep = ($2 == program); next }
/^\.\\" both$/ { keep = 1; next }
keep {
  gsub(/@program@/, program)
  gsub(/@PROGRAM@/, upper)
  print
}
