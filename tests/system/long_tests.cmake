# Read by ctest after the discovered tests: the few that run thousands of real
# jobs get more room than the rest. Under the sanitizers each job start costs
# several times more, and beside other tests on a small machine more again.
set_tests_properties(JournalTest.FilesGivenUpStayGivenUpAcrossARestartHoweverMany
  PROPERTIES TIMEOUT 1200)
