function failed = host_stream_reload()
  % Unloading the module while all five streams run: no crash, no thread
  % left, and a handle from before the unload is refused afterwards. The
  % module is called by name: a function handle would keep it loaded.
  failed = 0;
  v = korvi_host_probe('GetSDKVersion');
  clear korvi_host_probe
  before = thread_ids();

  a = '127.0.33.20';
  gets = {'GetGazeData', 'GetHMDGazeData', 'GetEyeImage', 'GetExternalSignalData', 'GetTimeSynchronizationData'};
  old = [];
  running = true;
  for cycle = 1:20
    h = start_tracker(a);
    for s = [1 6 9 10]
      korvi_host_probe('__tracker_stream', a, s, 100, 0);
    end
    for g = gets
      d = korvi_host_probe(g{1}, h);
      running = running && ~isfield(d, 'error');
    end
    korvi_host_probe('EnableNotifications', h);
    if cycle == 1
      old = h;
    end
    if mod(cycle, 2) == 0
      clear functions
    else
      clear korvi_host_probe
    end
  end
  failed = failed + check('all five streams ran', running);
  settled = only_threads_of(before);
  failed = failed + check(sprintf('no thread left after 20 unloads (%d before, %d after)', ...
                                  numel(before), thread_count()), settled);

  % The handle of the first load names nothing in the reloaded module.
  v = korvi_host_probe('GetSDKVersion');
  failed = failed + expect_error('handle from before a reload', ...
      @() call_with_outputs(@korvi_host_probe, 1, {'GetGazeData', old}), ...
      'GetGazeData:error10', 'An invalid parameter has been sent to the API.');
  failed = failed + expect_error('handle from before a reload, Stop', @() korvi_host_probe('StopGazeData', old), ...
      'StopGazeData:error10', 'An invalid parameter has been sent to the API.');
  clear korvi_host_probe
end

function h = start_tracker(a)
  url = korvi_host_probe('__tracker_start', a);
  korvi_host_probe('__tracker_state', a, 'serial', ['SIM-' a]);
  for id = [1285 1286 1287]
    korvi_host_probe('__tracker_list_stream', a, id);
  end
  t = korvi_host_probe('EyeTrackerGet', url);
  h = t.core_eyetracker;
end
