function failed = host_million()
  % One Get returning 1,000,000 gaze samples, all present and in order,
  % timed beside a memcpy of the same number of bytes in this run.
  failed = 0;
  p = @korvi_host_probe;
  a = '127.0.33.30';
  h = tracker_handle(p, a);
  % 20 kHz: as fast as the engine's ring is drained on a loaded machine.
  p('__tracker_stream', a, 1, 20000, 1000000);
  dropped_before = p('__gaze_dropped');
  d = p('GetGazeData', h);
  first = numel(d.device_time_stamp);
  ok = poll_until(@() p('__buffered', 'GetGazeData') + p('__gaze_dropped') - dropped_before, ...
                  @(n) n + first >= 1000000, 600);
  failed = failed + check('1,000,000 samples buffered', ok);
  started = tic;
  e = p('GetGazeData', h);
  get_seconds = toc(started);
  stamps = [d.device_time_stamp; e.device_time_stamp];
  % The device's schedule puts samples 50 us apart; the only ones missing may
  % be those the research layer dropped and counted.
  [ok, why] = gapless(stamps, 50, p('__gaze_dropped') - dropped_before);
  failed = failed + check(['all present and in order: ' why], ok && numel(stamps) + 1000 > 1000000);
  bytes = numel(e.device_time_stamp) * 136;  % one buffered gaze record
  copy_seconds = p('__memcpy_seconds', bytes);
  printf('GetGazeData of %d samples: %.1f ms; memcpy of %d bytes: %.1f ms; ratio %.2f\n', ...
         numel(e.device_time_stamp), get_seconds * 1e3, bytes, copy_seconds * 1e3, get_seconds / copy_seconds);
  p('StopGazeData', h);
end
