# Server tests that take several seconds by design (time-outs of the real
# program): labelled, still run by CI.
set_tests_properties(Play.SilentUsersAreKeptAliveThenLoggedOut PROPERTIES LABELS slow)
