namespace pelkqm { int AdminMain(int, char **) { return 1; } }
