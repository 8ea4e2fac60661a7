/* The DOS program's module state (its globals and function statics, all in namespace prog)
   gathered in one section of its own, so that a save state can copy it whole without the
   program's code knowing. The program is built with -fdata-sections, which gives each of its
   variables a section named after it; this script adds to the linker's own. */
SECTIONS
{
  .seisenda_program_state : ALIGN(64)
  {
    PROVIDE_HIDDEN(seisenda_program_state_begin = .);
    *(.data._ZN4prog* .data._ZZN4prog* .data.rel._ZN4prog* .data.rel.local._ZN4prog*)
    *(.bss._ZN4prog* .bss._ZZN4prog*)
    PROVIDE_HIDDEN(seisenda_program_state_end = .);
  }
}
INSERT AFTER .data;
