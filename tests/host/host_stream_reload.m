function failed = host_stream_reload()
  % Unloading the module while all five streams run: no crash, no thread
  % left, and a handle from before the unload is refused afterwards.
  failed = 0;
  p = @korvi_host_probe;
  v = p('GetSDKVersion');
  clear korvi_host_probe
  before = thread_ids();

  gets = {'GetGazeData', 'GetHMDGazeData', 'GetEyeImage', 'GetExternalSignalData', 'GetTimeSynchronizationData'};
  old = [];
  for cycle = 1:20
    h = tracker_handle(p, '127.0.33.20');
    for s = [1 6 9 10]
      p('__tracker_stream', '127.0.33.20', s, 100, 0);
    end
    for g = gets
      try
        d = p(g{1}, h);
      catch err
        % A stream this tracker lacks answers with an error; the others run.
      end
    end
    if cycle == 1
      old = h;
    end
    p('EnableNotifications', h);
    if mod(cycle, 2) == 0
      clear functions
    else
      clear korvi_host_probe
    end
  end
  settled = only_threads_of(before);
  failed = failed + check(sprintf('no thread left after 20 unloads (%d before, %d after)', ...
                                  numel(before), thread_count()), settled);

  % The handle of the first load names nothing in the reloaded module.
  p('GetSDKVersion');
  failed = failed + expect_error('handle from before a reload', @() p('GetGazeData', old), ...
      'GetGazeData:error10', 'An invalid parameter has been sent to the API.');
  failed = failed + expect_error('handle from before a reload, Stop', @() p('StopGazeData', old), ...
      'StopGazeData:error10', 'An invalid parameter has been sent to the API.');
end
