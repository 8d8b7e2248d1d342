# Seconds each long Windows test took on a full run. CTest starts the costliest
# tests first, but a clean clone has no timings of its own yet: without these
# it starts them in the order they were declared, and the long whole-program
# runs, declared last, would begin halfway through and end well after the rest.
# Tests not named here count as short. Refresh from a full run's
# build/win/Testing/Temporary/CTestCostData.txt when they drift far.
set(_brivora_test_costs
  e2e.TwoUsers 242
  e2e.FaultFlows 173
  e2e.DrivenFlows 128
  e2e.BacklogFlows 128
  mainwnd.MainKernelLogons 92
  mainwnd.ProgramCalls 91
  e2e.KeepAliveFlows 85
  calls.TwoClientCall 79
  account.PictureExchange 71
  account.PictureExchangeVersions 64
  mainwnd.MessagesApi 63
  echo.EchoCall 55
  mainwnd.MainKernelCallOptions 53
  e2e.MediaFlows 52
  mainwnd.VerifyRuns 50
  app.ShellInstances 46
  mainwnd.ProgramLogon 45
  e2e.SpeechCall 42
  voice.SpeechPath 41
  audiodev.CoreAudioDevice 41
  p2p.EngineSilence 40
  calls.Click2CallAtTheDouble 40
  app.CrashHandling 37
  nettest.WanTest 36
  p2p.EngineLogon 35
  mainwnd.MainKernelCallCharges 35
  audiodev_xp.WaveDevice 35
  audiodev.WaveDevice 35
  mainwnd.MainKernelMostUsed 33
  echo.EchoProgram 32
  app.LiveUpdate 31
  mainwnd.MainKernelCallEnds 29
  mainwnd.MainContactsTest 29
  calls.PstnCallToTheDouble 29
  mainwnd.MainKernelCallRejection 28
  mainwnd.MainWanTest 27
  mainwnd.MainKernelCallGroup 27
  contactdlgs.ImportContactsDlgTest 27
  mainwnd.MainNotices 25
  mainwnd.LanguageChange 25
  mainwnd.MainKernelCallTimers 24
  account.LogonDlgTest 24
  mainwnd.MainTrayMenu 23
  mainwnd.MainWizardTest 22
  mainwnd.MainKernelCallDevices 22
  mainwnd.MainKernelAutoAdd 22
  audiodev_xp.EngineEcho 22
  audiodev.EngineEcho 22
  mainwnd.MainKernelClickToCall 21
  p2p.TwoProcessSession 20
  mainwnd.MainKernelPhoneContact 20
  mainwnd.MainKernelConference 20
  e2e.NewContact 20
  contactdlgs.AddContactOnKernelTest 20
  audio_sounds.SoundPlayer 20
  mainwnd.SystemAccount 19
  mainwnd.MainKernelRingingCall 19
  e2e.FirstStart 19
  p2p.TwoKernelsSession 18
  contacts.ContactSourceReaders 18
  mainwnd.CommandsKeysWindow 17
  audiodev.LoopDelay 17
  p2p.NatDetection 16
  nettest.BandwidthTest 16
  mainwnd.MainKernelEvents 16
  mainwnd.MainCallsWiring 16
  api.VoipApiServer 16
  p2p.EngineFallback 15
  mainwnd.MainKernelSipParty 15
)
# brivora_test_cost(<test>): gives the test its cost, where the table names it
function(brivora_test_cost name)
  list(FIND _brivora_test_costs ${name} i)
  if(i GREATER_EQUAL 0)
    math(EXPR i "${i} + 1")
    list(GET _brivora_test_costs ${i} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
