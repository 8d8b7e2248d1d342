# Seconds each long Windows test took on a full run. CTest starts the costliest
# tests first, but a clean clone has no timings of its own yet: without these
# it starts them in the order they were declared, and the long whole-program
# runs, declared last, would begin halfway through and end well after the rest.
# Tests not named here count as short. Refresh from a full run's
# build/win/Testing/Temporary/CTestCostData.txt when they drift far.
set(_brivora_test_costs
  e2e.TwoUsers 274
  e2e.FaultFlows 198
  e2e.BacklogFlows 136
  e2e.DrivenFlows 134
  mainwnd.ProgramCalls 90
  mainwnd.MainKernelLogons 86
  e2e.KeepAliveFlows 85
  mainwnd.MessagesApi 80
  calls.TwoClientCall 78
  account.PictureExchange 69
  account.PictureExchangeVersions 66
  echo.EchoCall 56
  app.ShellInstances 55
  mainwnd.MainKernelCallOptions 54
  e2e.MediaFlows 53
  mainwnd.VerifyRuns 51
  calls.Click2CallAtTheDouble 44
  e2e.SpeechCall 44
  mainwnd.ProgramLogon 43
  p2p.EngineSilence 43
  voice.SpeechPath 43
  account.LogonDlgTest 42
  mainwnd.MainKernelMostUsed 42
  audiodev.CoreAudioDevice 41
  nettest.WanTest 36
  app.CrashHandling 35
  audiodev.WaveDevice 35
  audiodev_xp.WaveDevice 35
  p2p.EngineLogon 35
  echo.EchoProgram 34
  e2e.ContactListFlows 34
  mainwnd.MainKernelCallCharges 34
  mainwnd.MainWanTest 32
  e2e.NewContact 31
  calls.PstnCallToTheDouble 30
  mainwnd.MainContactsTest 30
  app.LiveUpdate 28
  mainwnd.MainKernelCallEnds 28
  mainwnd.MainKernelCallRejection 28
  contactdlgs.ImportContactsDlgTest 27
  mainwnd.MainKernelCallGroup 27
  mainwnd.LanguageChange 23
  mainwnd.MainKernelCallTimers 23
  mainwnd.MainNotices 23
  audiodev.EngineEcho 22
  audiodev_xp.EngineEcho 22
  mainwnd.MainKernelAutoAdd 22
  mainwnd.MainKernelCallDevices 22
  audio_sounds.SoundPlayer 21
  e2e.FirstStart 21
  mainwnd.MainKernelClickToCall 21
  mainwnd.MainTrayMenu 21
  contactdlgs.AddContactOnKernelTest 20
  mainwnd.MainKernelConference 20
  mainwnd.MainKernelPhoneContact 20
  mainwnd.MainWizardTest 20
  api.VoipApiServer 19
  mainwnd.MainKernelRingingCall 19
  p2p.TwoKernelsSession 19
  p2p.TwoProcessSession 19
  mainwnd.SystemAccount 18
  audiodev.LoopDelay 17
  contacts.ContactSourceReaders 17
  mainwnd.CommandsKeysWindow 16
  p2p.EngineFallback 16
  p2p.NatDetection 16
  mainwnd.MainKernelSipParty 15
  mainwnd.MainTones 15
  nettest.BandwidthTest 15
)
# A machine busy with other builds runs the window suites ten times slower
# and more (the log-on dialog's 42 s took 470 s beside eight compilers): a
# suite's time limit leaves it that room.
set(_brivora_load_factor 12)
# brivora_test_cost(<test>): gives the test its cost, where the table names it,
# and a time limit of at least that many times its cost
function(brivora_test_cost name)
  list(FIND _brivora_test_costs ${name} i)
  if(i GREATER_EQUAL 0)
    math(EXPR i "${i} + 1")
    list(GET _brivora_test_costs ${i} seconds)
    get_test_property(${name} TIMEOUT limit)
    math(EXPR loaded "${seconds} * ${_brivora_load_factor}")
    if(NOT limit OR limit LESS loaded)
      set(limit ${loaded})
    endif()
    set_tests_properties(${name} PROPERTIES COST ${seconds} TIMEOUT ${limit})
  endif()
endfunction()
