function failed = host_million()
  % One Get returning 1,000,000 gaze samples, all present and in order,
  % timed beside a memcpy of the same number of bytes in this run.
  failed = 0;
  p = @korvi_host_probe;
  a = '127.0.33.30';
  h = tracker_handle(p, a);
  p('__tracker_stream', a, 1, 0, 1000000);
  d = p('GetGazeData', h);
  first = numel(d.device_time_stamp);
  ok = poll_until(@() p('__buffered', 'GetGazeData'), @(n) n + first >= 1000000, 600);
  failed = failed + check('1,000,000 samples buffered', ok);
  started = tic;
  e = p('GetGazeData', h);
  get_seconds = toc(started);
  stamps = [d.device_time_stamp; e.device_time_stamp];
  failed = failed + check(sprintf('all present (%d)', numel(stamps)), numel(stamps) == 1000000);
  % At full speed the device's schedule puts samples 1 us apart.
  failed = failed + check('in order, none missing', all(diff(double(stamps)) == 1));
  bytes = numel(e.device_time_stamp) * 136;  % one buffered gaze record
  copy_seconds = p('__memcpy_seconds', bytes);
  printf('GetGazeData of %d samples: %.1f ms; memcpy of %d bytes: %.1f ms; ratio %.2f\n', ...
         numel(e.device_time_stamp), get_seconds * 1e3, bytes, copy_seconds * 1e3, get_seconds / copy_seconds);
  p('StopGazeData', h);
end
