function failed = host_million()
  % One Get returning 1,000,000 gaze samples, all present and in order,
  % timed beside a memcpy of the same number of bytes in this run.
  failed = 0;
  p = @korvi_host_probe;
  a = '127.0.33.30';
  h = tracker_handle(p, a);
  received_before = p('__received', 'GetGazeData');
  % 20 kHz, the device's schedule 50 us apart.
  p('__tracker_stream', a, 1, 20000, 1000000);
  d = p('GetGazeData', h);
  poll_until(@() p('__tracker_sent', a, 1), @(n) n >= 1000000, 600);
  received = settled_count(@() p('__received', 'GetGazeData')) - received_before;
  started = tic;
  e = p('GetGazeData', h);
  get_seconds = toc(started);
  stamps = [d.device_time_stamp; e.device_time_stamp];
  % Everything the research layer handed to the module comes back, once and
  % in order; what the layers below dropped shows as gaps and is printed.
  gaps = diff(double(stamps)) / 50 - 1;
  failed = failed + check(sprintf('every sample handed to the module returned (%d of %d)', numel(stamps), received), ...
                          numel(stamps) == received);
  failed = failed + check('in order, none twice', all(gaps >= 0) && all(gaps == round(gaps)));
  failed = failed + check(sprintf('one Get of nearly 1,000,000 samples (%d)', numel(e.device_time_stamp)), ...
                          numel(e.device_time_stamp) > 990000);
  printf('samples dropped below the module: %d (%d counted by the research layer)\n', sum(gaps), ...
         p('__gaze_dropped'));
  bytes = numel(e.device_time_stamp) * 136;  % one buffered gaze record
  copy_seconds = p('__memcpy_seconds', bytes);
  printf('GetGazeData of %d samples: %.1f ms; memcpy of %d bytes: %.1f ms; ratio %.2f\n', ...
         numel(e.device_time_stamp), get_seconds * 1e3, bytes, copy_seconds * 1e3, get_seconds / copy_seconds);
  p('StopGazeData', h);
end
