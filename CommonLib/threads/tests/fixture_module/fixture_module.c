/* A small shared library for the loader tests: one function and one variable to bind. */
int kavor_fixture_answer(void) {
    return 42;
}

int kavor_fixture_value = 7;
