float fixturePrelude() { return 1.0; }
