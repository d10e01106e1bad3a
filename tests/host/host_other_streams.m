function failed = host_other_streams()
  % Eye images, external signal, head-mounted gaze and time synchronisation
  % data, and notifications, through the probe module.
  failed = 0;
  p = @korvi_host_probe;
  a = '127.0.33.10';
  h = tracker_handle(p, a, [1285 1286 1287]);  % head-mounted gaze, eye images, external signal
  for s = [6 9 10]
    p('__tracker_stream', a, s, -1, 0);  % only what the test sends
  end

  % Eye images of 10000 and 20000 bytes: a 20000 x 2 uint8 matrix, the first
  % column its 10000 bytes and then zeros.
  d = p('GetEyeImage', h);
  failed = failed + check('no image yet', isempty(d.image));
  image_fields = {'system_time_stamp', 'device_time_stamp', 'type', 'camera_id', 'width', 'height', ...
                  'bits_per_pixel', 'padding_per_pixel', 'image'};
  failed = failed + check('eye image fields', isequal(fieldnames(d)', image_fields));
  % The engine empties its image ring when the image size changes, so the
  % second size is sent once the first image has reached the module.
  p('__tracker_send', a, 'image', 100, 100);
  ok = poll_until(@() p('__buffered', 'GetEyeImage'), @(n) n >= 1, 30);
  p('__tracker_send', a, 'image', 200, 100);
  ok = ok && poll_until(@() p('__buffered', 'GetEyeImage'), @(n) n >= 2, 30);
  d = p('GetEyeImage', h);
  failed = failed + check('two images arrive', ok && numel(d.width) == 2);
  failed = failed + check('20000 x 2 uint8', isa(d.image, 'uint8') && isequal(size(d.image), [20000 2]));
  if isequal(size(d.image), [20000 2])
    failed = failed + check('first column ends in 10000 zeros', all(d.image(10001:end, 1) == 0));
    failed = failed + check('widths and heights', isequal(d.width, uint32([100; 200])) && ...
                            isequal(d.height, uint32([100; 100])));
  end
  % The next Get is sized by the images that came after.
  p('__tracker_send', a, 'image', 50, 10);
  poll_until(@() p('__buffered', 'GetEyeImage'), @(n) n >= 1, 30);
  d = p('GetEyeImage', h);
  failed = failed + check('next matrix 500 x 1', isequal(size(d.image), [500 1]));

  % One 640 x 480 image grows the process by far less than 5000 image blocks.
  rss_before = resident_kb();
  p('__tracker_send', a, 'image', 640, 480);
  poll_until(@() p('__buffered', 'GetEyeImage'), @(n) n >= 1, 30);
  d = p('GetEyeImage', h);
  grown = resident_kb() - rss_before;
  failed = failed + check(sprintf('640 x 480 image grows the process by %d kB (< 50 MB)', grown), ...
                          isequal(size(d.image), [307200 1]) && grown < 50 * 1024);
  p('StopEyeImage', h);

  % Head-mounted gaze and time synchronisation data flow with their columns.
  p('__tracker_stream', a, 6, 100, 0);
  [ok, d] = poll_until(@() p('GetHMDGazeData', h), @(d) has_data(d), 30);
  failed = failed + check('head-mounted gaze arrives', ok);
  failed = failed + check('head-mounted gaze widths', isequal(cellfun(@(c) size(c, 2), struct2cell(d))', ...
                                                              [1 1 3 1 3 1 1 1 2 1 3 1 3 1 1 1 2 1]));
  p('StopHMDGazeData', h);
  [ok, d] = poll_until(@() p('GetTimeSynchronizationData', h), @(d) has_data(d), 30);
  failed = failed + check('time synchronisation data arrive', ok && isa(d.device_time_stamp, 'uint64') && ...
      all(d.system_request_time_stamp <= d.system_response_time_stamp));
  p('StopTimeSynchronizationData', h);

  % A refused external signal start is stored and returned until the next
  % event: the stream stays subscribed, and after a reconnection the device
  % starts it and its events supersede the error.
  p('__tracker_stream', a, 10, -1, 0);
  p('__tracker_rule', a, 1220, hex2dec('20000502'));
  [ok, e] = poll_until(@() p('GetExternalSignalData', h), @(d) isfield(d, 'error'), 30);
  failed = failed + check('external signal error stored', ok && e.source == 3);
  again = p('GetExternalSignalData', h);
  failed = failed + check('error returned until an event', isfield(again, 'error'));
  p('__tracker_rule', a, 1220, -1);

  % Notifications become warnings at the next call.
  p('EnableNotifications', h);
  lastwarn('');
  p('__tracker_close', a);
  [ok, id] = poll_until(@() warning_after_call(p), @(id) strncmp(id, 'KORVI:NOTIFICATION:', 19), 30);
  failed = failed + check(sprintf('notification warning (%s)', id), ok);
  [ok, d] = poll_until(@() send_and_get_signal(p, a, h), @(d) ~isfield(d, 'error') && ~isempty(d.value), 60);
  failed = failed + check('an event supersedes the error', ok && all(d.value == 7));
  p('DisableNotifications', h);
  p('StopExternalSignalData', h);
end

function kb = resident_kb()
  text = fileread('/proc/self/status');
  kb = str2double(regexp(text, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end

function id = warning_after_call(p)
  t = p('GetSystemTimeStamp');
  [~, id] = lastwarn();
end

function d = send_and_get_signal(p, a, h)
  p('__tracker_send', a, 'signal', 7);
  pause(0.1);
  d = p('GetExternalSignalData', h);
end

function yes = has_data(d)
  yes = isfield(d, 'device_time_stamp') && ~isempty(d.device_time_stamp);
end
