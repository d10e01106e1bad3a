function failed = host_calibration_commands()
  % The calibration commands' main paths against a simulated eye tracker:
  % discarding points for both eyes and for one, the monocular computation,
  % and head-mounted collecting and computing.
  failed = 0;
  m = @korvi_host_probe;
  OPERATION_FAILED = 536872194;  % the device's "operation failed" status

  address = '127.0.34.5';
  url = m('__tracker_start', address);
  t = m('EyeTrackerGet', url);
  h = t.core_eyetracker;

  % Both eyes: the discarded point leaves the device's list.
  m('EnterCalibrationMode', h);
  collected = [m('ScreenBasedCalibrationCollectData', h, [0.1 0.1]) m('ScreenBasedCalibrationCollectData', h, [0.9 0.1])];
  failed = failed + check('two points collected', isequal(collected, [1 1]));
  m('ScreenBasedCalibrationDiscardData', h, [0.9 0.1]);
  p = m('__tracker_state', address, 'points');
  failed = failed + check('discard leaves the other point', size(p, 1) == 1 && abs(p(1, 1) - 0.1) < 1e-4);
  m('ScreenBasedCalibrationDiscardData', h, [0.1 0.1]);
  failed = failed + check('discard of the last point', isempty(m('__tracker_state', address, 'points')));
  % Nothing collected: 0.0, no error.
  failed = failed + check('head-mounted compute of nothing gives 0.0', m('HMDBasedCalibrationComputeAndApply', h) == 0.0);
  m('LeaveCalibrationMode', h);

  % One eye at a time: 2.0 left, 3.0 right; discarding for the left eye
  % leaves the right eye's point; the computation reports the right eye.
  m('EnterCalibrationMode', h);
  failed = failed + check('monocular collect left gives 2.0', ...
                          m('ScreenBasedMonocularCalibrationCollectData', h, [0.2 0.5], 0) == 2.0);
  failed = failed + check('monocular collect right gives 3.0', ...
                          m('ScreenBasedMonocularCalibrationCollectData', h, [0.8 0.5], 1) == 3.0);
  failed = failed + check('monocular collect both gives 1.0', ...
                          m('ScreenBasedMonocularCalibrationCollectData', h, [0.5 0.9], 2) == 1.0);
  m('ScreenBasedMonocularCalibrationDiscardData', h, [0.2 0.5], 0);
  m('ScreenBasedMonocularCalibrationDiscardData', h, [0.5 0.9], 2);
  p = m('__tracker_state', address, 'points');
  failed = failed + check('monocular discard leaves the right eye''s point', ...
                          size(p, 1) == 1 && abs(p(1, 1) - 0.8) < 1e-4 && p(1, 4) == 2);
  [p, l, r, v, eye] = m('ScreenBasedMonocularCalibrationComputeAndApply', h);
  failed = failed + check('monocular compute reports the right eye as 3.0', eye == 3.0);
  failed = failed + check('monocular compute: four 1x2 matrices', ...
                          isequal(size(p), size(l), size(r), size(v), [1 2]));
  failed = failed + check('the right eye''s point: right used, left not valid', ...
                          isequal(size(v), [1 2]) && abs(p(1) - 0.8) < 1e-6 && isequal(v, [-1 1]));
  failed = failed + check('monocular compute stores a calibration', ~isempty(m('__tracker_state', address, 'calibration')));
  % The device cannot compute: empty matrices and 0.0.
  m('__tracker_rule', address, 1071, OPERATION_FAILED);
  [p, l, r, v, eye] = m('ScreenBasedMonocularCalibrationComputeAndApply', h);
  failed = failed + check('monocular compute answered 214: empty matrices and 0.0', ...
                          isempty(p) && isempty(l) && isempty(r) && isempty(v) && eye == 0.0);
  m('__tracker_rule', address, 1071, -1);
  m('LeaveCalibrationMode', h);

  % Head-mounted: a tracker that calibrates in 3-D, points in millimetres.
  m('__tracker_state', address, 'generation', 'QX generation');
  m('__tracker_state', address, 'calibration', uint8(1:12)');
  m('EnterCalibrationMode', h);
  failed = failed + check('head-mounted collect gives 1.0', m('HMDBasedCalibrationCollectData', h, [-10.5 4.25 80]) == 1.0);
  failed = failed + check('second head-mounted point', m('HMDBasedCalibrationCollectData', h, [12 -3.5 95.5]) == 1.0);
  p = m('__tracker_state', address, 'points');
  failed = failed + check('head-mounted points reach the device in 3-D', size(p, 1) == 2 && ...
                          max(abs(p(:, 1:3) - [-10.5 4.25 80; 12 -3.5 95.5])(:)) < 1e-3 && all(p(:, 5) == 1));
  m('__tracker_rule', address, 1031, OPERATION_FAILED);
  failed = failed + check('head-mounted collect answered 214 gives 0.0', m('HMDBasedCalibrationCollectData', h, [0 0 60]) == 0.0);
  m('__tracker_rule', address, 1031, -1);
  failed = failed + check('head-mounted compute gives 1.0', m('HMDBasedCalibrationComputeAndApply', h) == 1.0);
  failed = failed + check('head-mounted compute stores a calibration', ...
                          ~isequal(m('__tracker_state', address, 'calibration'), uint8(1:12)'));
  m('LeaveCalibrationMode', h);
  failed = failed + expect_error('head-mounted collect outside calibration mode', ...
                                 @() call_with_outputs(m, 1, {'HMDBasedCalibrationCollectData', h, [1 2 3]}), ...
                                 'HMDBasedCalibrationCollectData:error211', '');
end
