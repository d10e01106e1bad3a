function failed = host_padded_eye_image()
  % An eye image whose 8-bit pixels the device stores in 16-bit words reaches
  % GetEyeImage: 8 bits of padding per pixel and a matrix of every stored
  % byte, width x height x 2 rows, in the simulator's pixel pattern.
  failed = 0;
  p = @korvi_host_probe;
  a = '127.0.33.40';
  h = tracker_handle(p, a, 1286);  % eye images
  p('__tracker_stream', a, 9, -1, 0);  % only what the test sends
  d = p('GetEyeImage', h);
  failed = failed + check('no image yet', isempty(d.image));
  p('__tracker_send', a, 'image', 640, 480, 16);
  ok = poll_until(@() p('__buffered', 'GetEyeImage'), @(n) n >= 1, 30);
  failed = failed + check('the padded image arrives', ok);
  d = p('GetEyeImage', h);
  failed = failed + check('one image', numel(d.width) == 1);
  if numel(d.width) == 1
    failed = failed + check('640 x 480', d.width == 640 && d.height == 480);
    failed = failed + check('8 bits per pixel', d.bits_per_pixel == 8);
    failed = failed + check('8 bits of padding per pixel', d.padding_per_pixel == 8);
    failed = failed + check('614400 x 1 uint8', isa(d.image, 'uint8') && isequal(size(d.image), [640 * 480 * 2 1]));
    if isequal(size(d.image), [614400 1])
      i = (0:614399)';
      failed = failed + check('every stored byte', isequal(d.image, uint8(mod(i * 7 + 3, 256))));
    end
  end
  p('StopEyeImage', h);
end
