function failed = host_eye_image_error()
  % An eye image stream error stays: images arriving after it do not
  % supersede it, every GetEyeImage returns it until StopEyeImage, and the
  % next GetEyeImage subscribes again and returns images.
  failed = 0;
  p = @korvi_host_probe;
  a = '127.0.34.61';
  h = tracker_handle(p, a, 1286);  % eye images
  p('__tracker_stream', a, 9, -1, 0);  % only what the test sends

  % A refused start is stored as the stream's error (source 5).
  p('__tracker_rule', a, 1220, hex2dec('20000502'));
  [ok, e] = poll_until(@() p('GetEyeImage', h), @(d) isfield(d, 'error'), 30);
  failed = failed + check('refused eye image start gives the error struct', ok && e.source == 5);
  p('__tracker_rule', a, 1220, -1);

  % After a reconnection the device starts the stream and images arrive.
  p('__tracker_close', a);
  received = p('__received', 'GetEyeImage');
  ok = poll_until(@() send_image(p, a), @(n) n > received, 60);
  failed = failed + check('images arrive after the reconnection', ok);
  d = p('GetEyeImage', h);
  failed = failed + check('the error is still returned', isfield(d, 'error') && d.source == 5);
  d = p('GetEyeImage', h);
  failed = failed + check('and again', isfield(d, 'error'));
  failed = failed + check('images behind the error are not kept', p('__buffered', 'GetEyeImage') == 0);

  % Stop forgets the error; the next Get returns images.
  p('StopEyeImage', h);
  d = p('GetEyeImage', h);
  failed = failed + check('a new subscription has no error', ~isfield(d, 'error'));
  [ok, d] = poll_until(@() send_image_and_get(p, a, h), @(d) ~isfield(d, 'error') && ~isempty(d.width), 60);
  failed = failed + check('images after Stop and Get', ok && all(d.width == 20));
  p('StopEyeImage', h);
  p('__tracker_stop', a);
end

function n = send_image(p, a)
  p('__tracker_send', a, 'image', 20, 10);
  pause(0.1);
  n = p('__received', 'GetEyeImage');
end

function d = send_image_and_get(p, a, h)
  p('__tracker_send', a, 'image', 20, 10);
  pause(0.1);
  d = p('GetEyeImage', h);
end
