function failed = host_input_kinds()
  % Inputs the handlers cannot read as they are, refused before anything
  % reaches the simulated eye tracker: sparse and complex numbers (read
  % through the array's data block), monocular eyes that are not exactly an
  % eye code, and text that is not one row or holds a NUL.
  failed = 0;
  p = @korvi_host_probe;
  address = '127.0.34.60';
  url = p('__tracker_start', address);
  t = p('EyeTrackerGet', url);
  h = t.core_eyetracker;
  p('__tracker_state', address, 'frequencies', [30 60 120]);
  p('SetGazeOutputFrequency', h, 30);
  corners = [-200 150 10; 200 150 10; -200 -150 10];
  p('__tracker_state', address, 'display_area', corners);
  p('SetDeviceName', h, 'before');

  area = struct('bottom_left', [-200 -150 10], 'top_left', [-200 150 10], 'top_right', [200 150 10], ...
                'bottom_right', [200 -150 10], 'width', 400, 'height', 300);
  sparse_corner = area; sparse_corner.top_left = sparse([-200 150 10]);
  zero_corner = area; zero_corner.top_right = sparse([0 0 0]);
  complex_corner = area; complex_corner.bottom_left = [-200 -150 10] + 1i;
  sparse_width = area; sparse_width.width = sparse(400);
  complex_height = area; complex_height.height = complex(300, 1);

  handle_text = 'Eye tracker identifier provided is not a number.';
  freq = 'gaze output frequency provided is not a valid value.';
  lens = 'Lens configuration provided is not a valid value.';
  field_type = 'Display area struct field has invalid data type.';
  not_double = 'Coordinates provided are not of type double.';
  eye = 'Selected eye provided is not numeric.';
  two = [0.5 0.5];

  % Every command that reads numbers, with a sparse or complex input where it
  % reads one: {inputs, output count, message}; each raises
  % <command>:wrong_input, the tracker in calibration mode.
  cases = {
    {'GetTrackBox', complex(1, 1)}, 1, handle_text
    {'SetGazeOutputFrequency', h, sparse(60)}, 0, freq
    {'SetGazeOutputFrequency', h, complex(60, 1)}, 0, freq
    {'SetHMDLensConfiguration', h, sparse([1 2 3]), [1 2 3]}, 0, lens
    {'SetHMDLensConfiguration', h, [1 2 3], sparse([0 0 0])}, 0, lens
    {'SetHMDLensConfiguration', h, [1 2 3] + 1i, [1 2 3]}, 0, lens
    {'SetDisplayArea', h, sparse_corner}, 0, field_type
    {'SetDisplayArea', h, zero_corner}, 0, field_type
    {'SetDisplayArea', h, complex_corner}, 0, field_type
    {'SetDisplayArea', h, sparse_width}, 0, field_type
    {'SetDisplayArea', h, complex_height}, 0, field_type
    {'ScreenBasedCalibrationCollectData', h, sparse([0 0])}, 1, not_double
    {'ScreenBasedCalibrationCollectData', h, sparse(two)}, 1, not_double
    {'ScreenBasedCalibrationCollectData', h, two + 1i}, 1, not_double
    {'ScreenBasedCalibrationDiscardData', h, sparse(two)}, 0, not_double
    {'ScreenBasedCalibrationDiscardData', h, complex(two, 0.5)}, 0, not_double
    {'ScreenBasedMonocularCalibrationCollectData', h, sparse(two), 0}, 1, not_double
    {'ScreenBasedMonocularCalibrationCollectData', h, two, sparse(1)}, 1, eye
    {'ScreenBasedMonocularCalibrationCollectData', h, two, complex(1, 1)}, 1, eye
    {'ScreenBasedMonocularCalibrationDiscardData', h, two * 1i, 0}, 0, not_double
    {'ScreenBasedMonocularCalibrationDiscardData', h, two, sparse(2)}, 0, eye
    {'HMDBasedCalibrationCollectData', h, sparse([1 2 3])}, 1, not_double
    {'HMDBasedCalibrationCollectData', h, [1 2 3] + 1i}, 1, not_double
  };
  p('EnterCalibrationMode', h);
  for i = 1:rows(cases)
    [args, output_count, message] = cases{i, :};
    identifier = [args{1} ':wrong_input'];
    failed = failed + expect_error(sprintf('number case %d (%s)', i, args{1}), ...
                                   @() call_with_outputs(p, output_count, args), identifier, [args{1} ': ' message]);
  end
  failed = failed + check('no frequency written', p('GetGazeOutputFrequency', h) == 30);
  failed = failed + check('no display area written', isequal(p('__tracker_state', address, 'display_area'), corners));

  % The monocular eye: exactly 0, 1 or 2 in any numeric class, one element;
  % anything else is the invalid parameter status, and nothing is collected.
  refused = {0.5, 1.9999, 2.0001, -1, 3, NaN, Inf, -Inf, [0 1], [2; 2], int8(3), uint64(2^63), single(0.5)};
  for i = 1:numel(refused)
    value = refused{i};
    label = sprintf('eye %s %s', class(value), mat2str(value));
    failed = failed + expect_error(['collect, ' label], ...
        @() call_with_outputs(p, 1, {'ScreenBasedMonocularCalibrationCollectData', h, two, value}), ...
        'ScreenBasedMonocularCalibrationCollectData:error209', 'Invalid parameter received.');
    failed = failed + expect_error(['discard, ' label], ...
        @() p('ScreenBasedMonocularCalibrationDiscardData', h, two, value), ...
        'ScreenBasedMonocularCalibrationDiscardData:error209', 'Invalid parameter received.');
  end
  accepted = {0, 2.0, 1, int8(1), single(2), uint64(0), -0};
  results = [2 1 3 3 1 2 2];
  for i = 1:numel(accepted)
    value = accepted{i};
    label = sprintf('eye %s %s', class(value), mat2str(value));
    got = p('ScreenBasedMonocularCalibrationCollectData', h, two, value);
    failed = failed + check([label ' collects for its eye'], got == results(i));
    p('ScreenBasedMonocularCalibrationDiscardData', h, two, value);
  end
  p('LeaveCalibrationMode', h);

  % Text: one row (or the empty '') without a NUL.
  name_text = 'device name provided is not a string.';
  mode_text = 'Mode provided is not a valid value.';
  address_text = 'The address provided is not a string.';
  text_cases = {
    {'SetDeviceName', h, ['ab' char(0) 'cd']}, 0, name_text
    {'SetDeviceName', h, ['ab' char(0)]}, 0, name_text
    {'SetDeviceName', h, char(0)}, 0, name_text
    {'SetDeviceName', h, ['ab'; 'cd']}, 0, name_text
    {'SetDeviceName', h, ['a'; 'b']}, 0, name_text
    {'SetDeviceName', h, char(zeros(0, 3))}, 0, name_text
    {'SetDeviceName', h, char(zeros(2, 0))}, 0, name_text
    {'SetDeviceName', h, repmat('a', [1 2 2])}, 0, name_text
    {'SetEyeTrackingMode', h, ['Default' char(0) 'x']}, 0, mode_text
    {'SetEyeTrackingMode', h, ['Def'; 'aul']}, 0, mode_text
    {'EyeTrackerGet', [url char(0) 'junk']}, 1, address_text
    {'EyeTrackerGet', [url char(0)]}, 1, address_text
    {'EyeTrackerGet', url'}, 1, address_text
  };
  for i = 1:rows(text_cases)
    [args, output_count, message] = text_cases{i, :};
    identifier = [args{1} ':wrong_input'];
    failed = failed + expect_error(sprintf('text case %d (%s)', i, args{1}), ...
                                   @() call_with_outputs(p, output_count, args), identifier, [args{1} ': ' message]);
  end
  failed = failed + check('no name written', strcmp(p('__tracker_state', address, 'name'), 'before'));

  % The empty name, '' or 1x0, is written as the empty name.
  empties = {'', char(zeros(1, 0))};
  for i = 1:numel(empties)
    p('SetDeviceName', h, 'before');
    p('SetDeviceName', h, empties{i});
    failed = failed + check(sprintf('empty name %d written', i), isempty(p('__tracker_state', address, 'name')));
  end
  p('SetDeviceName', h, 'after');
  failed = failed + check('a row name is written', strcmp(p('__tracker_state', address, 'name'), 'after'));
  again = p('EyeTrackerGet', url);
  failed = failed + check('a row address finds the tracker', again.core_eyetracker == h);
  p('__tracker_stop', address);
end
