function failed = host_commands()
  % The commands that work without an eye tracker: clock, versions, logging.
  failed = 0;

  v = korviresearch('GetSDKVersion');
  failed = failed + check('GetSDKVersion gives 1.5.0.28', ischar(v) && strcmp(v, '1.5.0.28'));
  e = korviresearch('GetFlowCoreVersion');
  failed = failed + check('GetFlowCoreVersion gives 2.2.0.2842', ischar(e) && strcmp(e, '2.2.0.2842'));

  t1 = korviresearch('GetSystemTimeStamp');
  failed = failed + check('time stamp is a 1x1 int64', isa(t1, 'int64') && isequal(size(t1), [1 1]));
  failed = failed + check('time stamp is positive', t1 > 0);
  pause(0.05);
  t2 = korviresearch('GetSystemTimeStamp');
  % Microseconds of a clock that only moves forward; at least the pause apart.
  failed = failed + check('time stamps move forward by the pause', t2 - t1 >= 40000);

  % Logging can be switched on once, off any number of times, then on again.
  korviresearch('DisableLogging');
  korviresearch('EnableLogging');
  failed = failed + expect_error('EnableLogging twice', @() korviresearch('EnableLogging'), ...
                                 'EnableLogging:error', 'EnableLogging: Logging is already enabled');
  korviresearch('DisableLogging');
  korviresearch('DisableLogging');
  korviresearch('EnableLogging');
  korviresearch('DisableLogging');

  % Commands are matched exactly, so a valid call after failing ones still works.
  try, korviresearch('getsdkversion'); catch, end
  failed = failed + check('valid call after a failed one', strcmp(korviresearch('GetSDKVersion'), '1.5.0.28'));
end
