/* program_state.ld for Windows' PE: the same variables, under PE's section names
   (.data$name, .bss$name), gathered in a section of their own between the two ends. */
SECTIONS
{
  .progst BLOCK(__section_alignment__) :
  {
    seisenda_program_state_begin = .;
    *(.data$_ZN4prog* .data$_ZZN4prog* .bss$_ZN4prog* .bss$_ZZN4prog*)
    seisenda_program_state_end = .;
  }
}
INSERT AFTER .data;
