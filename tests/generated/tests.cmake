# The generated tests run the stand-in BIOS translated by the program: its
# tables, linked whole, take the place of the default (empty) ones.
kv_link_tables(generated_tests kv_tables_stand_in_bios)
