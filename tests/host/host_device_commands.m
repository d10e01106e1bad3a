function failed = host_device_commands()
  % Finding, configuring and calibrating a simulated eye tracker through the
  % probe module's commands.
  failed = 0;
  m = @korvi_host_probe;
  fields = {'address'; 'device_name'; 'serial_number'; 'model'; 'firmware_version'; ...
            'device_capabilities'; 'core_eyetracker'};
  OPERATION_FAILED = 536872194;  % the device's "operation failed" status

  % No tracker yet: an empty list that still has the seven fields.
  none = m('FindAllEyeTrackers');
  failed = failed + check('no tracker: 0x1 struct', isstruct(none) && isequal(size(none), [0 1]));
  failed = failed + check('no tracker: seven fields', isequal(fieldnames(none), fields));

  address = '127.0.34.1';
  url = m('__tracker_start', address);
  t = m('EyeTrackerGet', url);
  failed = failed + check('EyeTrackerGet: 1x1 struct with the seven fields', ...
                          isequal(size(t), [1 1]) && isequal(fieldnames(t), fields));
  failed = failed + check('address and serial number', strcmp(t.address, url) && strcmp(t.serial_number, 'SIM-0001'));
  failed = failed + check('handle and capabilities are uint64', ...
                          isa(t.core_eyetracker, 'uint64') && isa(t.device_capabilities, 'uint64'));
  h = t.core_eyetracker;
  listed = m('FindAllEyeTrackers');
  failed = failed + check('FindAllEyeTrackers lists the tracker', ...
                          numel(listed) == 1 && listed(1).core_eyetracker == h);

  % Track box: eight corners as rows.
  box = m('GetTrackBox', h);
  failed = failed + check('GetTrackBox is 8x3 single', isa(box, 'single') && isequal(size(box), [8 3]));
  failed = failed + check('track box row 1 is the device corner 6', isequal(box(1, :), single([6 6.5 -6])));

  % Six frequencies need the one retry after room for four.
  m('__tracker_state', address, 'frequencies', [30 60 90 120 250 600]);
  f = m('GetAllGazeOutputFrequencies', h);
  failed = failed + check('six frequencies as 6x1 double', isa(f, 'double') && isequal(f, [30; 60; 90; 120; 250; 600]));
  m('SetGazeOutputFrequency', h, 120);
  failed = failed + check('frequency set', m('GetGazeOutputFrequency', h) == 120);
  failed = failed + expect_error('NaN frequency', @() m('SetGazeOutputFrequency', h, NaN), ...
                                 'SetGazeOutputFrequency:error10', '');

  modes = m('GetAllEyeTrackingModes', h);
  failed = failed + check('modes as a 1x3 cell', iscell(modes) && isequal(size(modes), [1 3]) && ...
                          strcmp(modes{3}, 'Dark pupil'));
  m('SetEyeTrackingMode', h, 'Bright pupil');
  failed = failed + check('mode set', strcmp(m('GetEyeTrackingMode', h), 'Bright pupil'));

  % Device names: more than 64 elements are refused before the device; 64
  % reach it cut to 63.
  name = repmat('abcdefgh', 1, 8);
  failed = failed + expect_error('65-character name', @() m('SetDeviceName', h, [name 'x']), ...
                                 'SetDeviceName:error209', 'Invalid parameter received.');
  m('SetDeviceName', h, name);
  failed = failed + check('64 characters reach the device as 63', strcmp(m('__tracker_state', address, 'name'), name(1:63)));

  % The display area's corners in any numeric class reach the device as the
  % same numbers.
  expected = [-200 150 10; 200 150 10; -200 -150 10];  % rows top left, top right, bottom left
  classes = {@double, @single, @int16};
  for i = 1:numel(classes)
    c = classes{i};
    m('__tracker_state', address, 'display_area', zeros(3));
    area = struct('bottom_left', c([-200 -150 10]), 'top_left', c([-200 150 10]), 'top_right', c([200 150 10]), ...
                  'bottom_right', c([200 -150 10]), 'width', c(400), 'height', c(300));
    m('SetDisplayArea', h, area);
    failed = failed + check(sprintf('SetDisplayArea with %s corners', func2str(c)), ...
                            isequal(m('__tracker_state', address, 'display_area'), expected));
  end
  got = m('GetDisplayArea', h);
  failed = failed + check('GetDisplayArea gives three 3x1 single corners', ...
                          isequal(fieldnames(got), {'bottom_left'; 'top_left'; 'top_right'}) && ...
                          isa(got.top_left, 'single') && isequal(got.top_right, single([200; 150; 10])));
  failed = failed + expect_error('lens of another model', @() call_with_outputs(m, 1, {'GetHMDLensConfiguration', h}), ...
                                 'GetHMDLensConfiguration:error202', '');
  m('SetHMDLensConfiguration', h, int8([-30 0 10]), [30 0 10]);

  % Calibration is refused while the display area is within +-10.
  m('__tracker_state', address, 'display_area', [-10 10 0; 10 10 0; -10 -10 0]);
  failed = failed + expect_error('small display area', @() m('EnterCalibrationMode', h), ...
                                 'EnterCalibrationMode:error', ...
                                 'EnterCalibrationMode: Calibration requires the display area to be valid.');
  failed = failed + check('not calibrating', m('__tracker_state', address, 'calibrating') == 0);
  m('__tracker_state', address, 'display_area', expected);
  m('EnterCalibrationMode', h);
  failed = failed + expect_error('entering twice', @() m('EnterCalibrationMode', h), ...
                                 'EnterCalibrationMode:error210', '');

  failed = failed + check('collect gives 1.0', m('ScreenBasedCalibrationCollectData', h, [0.5 0.5]) == 1.0);
  m('__tracker_rule', address, 1030, OPERATION_FAILED);
  failed = failed + check('collect answered 214 gives 0.0', m('ScreenBasedCalibrationCollectData', h, [0.1 0.1]) == 0.0);
  m('__tracker_rule', address, 1030, -1);
  failed = failed + expect_error('monocular collect with eye NaN', ...
                                 @() call_with_outputs(m, 1, {'ScreenBasedMonocularCalibrationCollectData', h, [0.5 0.5], NaN}), ...
                                 'ScreenBasedMonocularCalibrationCollectData:error209', '');
  failed = failed + expect_error('monocular collect with eye 1e12', ...
                                 @() call_with_outputs(m, 1, {'ScreenBasedMonocularCalibrationCollectData', h, [0.5 0.5], 1e12}), ...
                                 'ScreenBasedMonocularCalibrationCollectData:error209', '');

  % A failed computation: four empty matrices and 0.0.
  m('__tracker_rule', address, 1070, OPERATION_FAILED);
  [p, l, r, v, ok] = m('ScreenBasedCalibrationComputeAndApply', h);
  failed = failed + check('compute answered 214: empty matrices and 0.0', ...
                          isempty(p) && isempty(l) && isempty(r) && isempty(v) && ok == 0.0);

  % Five points in the device's calibration data.
  xs = [0.1 0.3 0.5 0.7 0.9];
  m('__tracker_state', address, 'calibration', calibration_blob(xs));
  m('__tracker_state', address, 'empty_answer', 1070);
  [p, l, r, v, ok] = m('ScreenBasedCalibrationComputeAndApply', h);
  sizes_ok = isequal(size(p), [5 2]) && isequal(size(l), [5 2]) && isequal(size(r), [5 2]) && isequal(size(v), [5 2]);
  failed = failed + check('five points: four 5x2 matrices and 1.0', sizes_ok && ok == 1.0);
  failed = failed + check('positions are the points', sizes_ok && isequal(sort(p(:, 1)), double(single(xs')))) ;
  failed = failed + check('validities: left used, right not', sizes_ok && all(v(:, 1) == 1) && all(v(:, 2) == 0));
  m('__tracker_rule', address, 1070, -1);
  m('LeaveCalibrationMode', h);

  % Calibration data: round trip, and a blob of 8 bytes or fewer is none.
  data = m('RetrieveCalibrationData', h);
  failed = failed + check('calibration data as Nx1 uint8', isa(data, 'uint8') && isequal(data, calibration_blob(xs)));
  m('ApplyCalibrationData', h, uint8(1:12)');
  failed = failed + check('applied data reaches the device', isequal(m('__tracker_state', address, 'calibration'), uint8(1:12)'));
  m('__tracker_state', address, 'calibration', uint8(1:8)');
  none = m('RetrieveCalibrationData', h);
  failed = failed + check('8 bytes: empty 0x1 uint8', isa(none, 'uint8') && isequal(size(none), [0 1]));

  % A handle that is not a tracker of the module.
  failed = failed + expect_error('made-up handle', @() call_with_outputs(m, 1, {'GetTrackBox', uint64(12345)}), 'GetTrackBox:error10', '');
end

function b = calibration_blob(xs)
  % The device's calibration data: the point table's offset (0), the count,
  % then per point its position, left sample and validity (stored 1: used),
  % right sample and validity (stored 0: valid, not used), 40 bytes.
  b = [typecast(int32(0), 'uint8') typecast(int32(numel(xs)), 'uint8')];
  for i = 1:numel(xs)
    x = xs(i);
    b = [b typecast(single([x x x + 0.01 x + 0.02]), 'uint8') typecast(int32([1 0]), 'uint8') ...
         typecast(single([x + 0.03 x + 0.04]), 'uint8') typecast(int32([0 0]), 'uint8')];
  end
  b = b(:);
end
