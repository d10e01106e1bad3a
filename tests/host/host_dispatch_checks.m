function failed = host_dispatch_checks()
  % Every check a call goes through before its command runs, in the order
  % they are made: one row per case of {inputs, output count, identifier,
  % end of the message}.
  h = uint64(1);  % a handle-shaped number; every row fails before it is used
  good_area = struct('bottom_left', single([0 0 0]), 'top_left', single([0 1 0]), ...
                     'top_right', single([1 1 0]), 'bottom_right', single([1 0 0]), ...
                     'width', 1, 'height', 1);
  five_fields = rmfield(good_area, 'height');
  misnamed = rmfield(good_area, 'bottom_left');
  misnamed.bottomleft = single([0 0 0]);
  wide = good_area; wide.width = [1 2];
  textual = good_area; textual.top_left = 'abc';
  bad_first = rmfield(good_area, 'top_right');  % bottom_left is checked before
  bad_first.bottom_left = [1 2];                % the missing top_right
  bad_first.extra = 1;
  no_element = repmat(good_area, 0, 1);

  handle_text = 'Eye tracker identifier provided is not a number.';
  two = 'Coordinates must be a vector of doubles with two elements.';
  three = 'Coordinates must be a vector of doubles with three elements.';
  not_double = 'Coordinates provided are not of type double.';
  lens = 'Lens configuration provided is not a valid value.';
  eye = 'Selected eye provided is not numeric.';
  bytes = 'Calibration Data must be a byte array.';

  cases = {
    % Finding the command.
    {}, 0, 'Main:no_input', 'Main: No function name provided.'
    {5}, 1, 'Main:input_wrong_type', 'Main: Function must be of type char.'
    {{'GetSDKVersion'}}, 1, 'Main:input_wrong_type', 'Main: Function must be of type char.'
    {'getgazedata', h}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {'GetSDKVersion '}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {['GetSDKVersion' char(0) 'junk']}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {['GetSDKVersion' char(0)]}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {''}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    % Text is one row: other shapes that spell a name, read column by column.
    {'GetFlowCoreVersion'.'}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {reshape('GetFlowCoreVersion', 2, 9)}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {reshape('GetFlowCoreVersion', 1, 1, 18)}, 1, 'Main:invalid_command', 'Main: Not a valid command.'
    {'NoSuchCommand', 1, 2, 3}, 0, 'Main:invalid_command', 'Main: Not a valid command.'
    % Input count, before the kinds.
    {'GetGazeData'}, 1, 'GetGazeData:no_input', 'GetGazeData: This method requires 2 inputs but 1 inputs were provided'
    {'GetSDKVersion', 1}, 1, 'GetSDKVersion:no_input', 'GetSDKVersion: This method requires 1 inputs but 2 inputs were provided'
    {'SetDeviceName', 'x'}, 0, 'SetDeviceName:no_input', 'SetDeviceName: This method requires 3 inputs but 2 inputs were provided'
    {'SetHMDLensConfiguration', h, [1 2 3], [1 2 3], 4}, 0, 'SetHMDLensConfiguration:no_input', 'SetHMDLensConfiguration: This method requires 4 inputs but 5 inputs were provided'
    % The tracker handle: numeric and at least one 64-bit word.
    {'GetGazeData', 'abc'}, 1, 'GetGazeData:wrong_input', ['GetGazeData: ' handle_text]
    {'GetGazeData', true}, 1, 'GetGazeData:wrong_input', ['GetGazeData: ' handle_text]
    {'StopGazeData', struct()}, 0, 'StopGazeData:wrong_input', ['StopGazeData: ' handle_text]
    {'GetTrackBox', []}, 1, 'GetTrackBox:wrong_input', ['GetTrackBox: ' handle_text]
    {'GetTrackBox', uint8(1)}, 1, 'GetTrackBox:wrong_input', ['GetTrackBox: ' handle_text]
    {'GetTrackBox', uint32(1)}, 1, 'GetTrackBox:wrong_input', ['GetTrackBox: ' handle_text]
    {'GetTrackBox', sparse(1)}, 1, 'GetTrackBox:wrong_input', ['GetTrackBox: ' handle_text]
    {'SetDeviceName', 'abc', 5}, 0, 'SetDeviceName:wrong_input', ['SetDeviceName: ' handle_text]
    {'EnableNotifications', {h}}, 0, 'EnableNotifications:wrong_input', ['EnableNotifications: ' handle_text]
    % EyeTrackerGet takes an address instead.
    {'EyeTrackerGet', 5}, 1, 'EyeTrackerGet:wrong_input', 'EyeTrackerGet: The address provided is not a string.'
    {'EyeTrackerGet', h}, 1, 'EyeTrackerGet:wrong_input', 'EyeTrackerGet: The address provided is not a string.'
    % Per-command inputs.
    {'SetDeviceName', h, 5}, 0, 'SetDeviceName:wrong_input', 'SetDeviceName: device name provided is not a string.'
    {'SetGazeOutputFrequency', h, 'x'}, 0, 'SetGazeOutputFrequency:wrong_input', 'SetGazeOutputFrequency: gaze output frequency provided is not a valid value.'
    {'SetGazeOutputFrequency', h, []}, 0, 'SetGazeOutputFrequency:wrong_input', 'SetGazeOutputFrequency: gaze output frequency provided is not a valid value.'
    {'SetEyeTrackingMode', h, 5}, 0, 'SetEyeTrackingMode:wrong_input', 'SetEyeTrackingMode: Mode provided is not a valid value.'
    {'SetHMDLensConfiguration', h, [1 2], [1 2 3]}, 0, 'SetHMDLensConfiguration:wrong_input', ['SetHMDLensConfiguration: ' lens]
    {'SetHMDLensConfiguration', h, [1 2 3], 'abc'}, 0, 'SetHMDLensConfiguration:wrong_input', ['SetHMDLensConfiguration: ' lens]
    {'SetHMDLensConfiguration', h, [1 2 3], [1 2 3 4]}, 0, 'SetHMDLensConfiguration:wrong_input', ['SetHMDLensConfiguration: ' lens]
    {'SetDisplayArea', h, 5}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area provided is not a valid struct.'
    {'SetDisplayArea', h, five_fields}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area struct provided has an incorrect number of fields.'
    {'SetDisplayArea', h, misnamed}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area provided has an invalid field.'
    {'SetDisplayArea', h, no_element}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area provided has an invalid field.'
    {'SetDisplayArea', h, wide}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area struct field has invalid dimensions.'
    {'SetDisplayArea', h, bad_first}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area struct field has invalid dimensions.'
    {'SetDisplayArea', h, textual}, 0, 'SetDisplayArea:wrong_input', 'SetDisplayArea: Display area struct field has invalid data type.'
    {'ScreenBasedCalibrationCollectData', h, single([0.5 0.5])}, 1, 'ScreenBasedCalibrationCollectData:wrong_input', ['ScreenBasedCalibrationCollectData: ' not_double]
    {'ScreenBasedCalibrationCollectData', h, [0.5 0.5 0.5]}, 1, 'ScreenBasedCalibrationCollectData:wrong_input', ['ScreenBasedCalibrationCollectData: ' two]
    {'ScreenBasedCalibrationDiscardData', h, 'ab'}, 0, 'ScreenBasedCalibrationDiscardData:wrong_input', ['ScreenBasedCalibrationDiscardData: ' not_double]
    {'ScreenBasedCalibrationDiscardData', h, [0.5; 0.5; 0.5]}, 0, 'ScreenBasedCalibrationDiscardData:wrong_input', ['ScreenBasedCalibrationDiscardData: ' two]
    {'ScreenBasedMonocularCalibrationCollectData', h, [1 2 3], 'x'}, 1, 'ScreenBasedMonocularCalibrationCollectData:wrong_input', ['ScreenBasedMonocularCalibrationCollectData: ' two]
    {'ScreenBasedMonocularCalibrationCollectData', h, [0.5 0.5], 'x'}, 1, 'ScreenBasedMonocularCalibrationCollectData:wrong_input', ['ScreenBasedMonocularCalibrationCollectData: ' eye]
    {'ScreenBasedMonocularCalibrationCollectData', h, [0.5 0.5], []}, 1, 'ScreenBasedMonocularCalibrationCollectData:wrong_input', ['ScreenBasedMonocularCalibrationCollectData: ' eye]
    {'ScreenBasedMonocularCalibrationDiscardData', h, single([0.5 0.5]), 1}, 0, 'ScreenBasedMonocularCalibrationDiscardData:wrong_input', ['ScreenBasedMonocularCalibrationDiscardData: ' not_double]
    {'ScreenBasedMonocularCalibrationDiscardData', h, [0.5 0.5], {1}}, 0, 'ScreenBasedMonocularCalibrationDiscardData:wrong_input', ['ScreenBasedMonocularCalibrationDiscardData: ' eye]
    {'HMDBasedCalibrationCollectData', h, single([1 2 3])}, 1, 'HMDBasedCalibrationCollectData:wrong_input', ['HMDBasedCalibrationCollectData: ' not_double]
    {'HMDBasedCalibrationCollectData', h, [1 2]}, 1, 'HMDBasedCalibrationCollectData:wrong_input', ['HMDBasedCalibrationCollectData: ' three]
    {'ApplyCalibrationData', h, uint8([])}, 0, 'ApplyCalibrationData:wrong_input', ['ApplyCalibrationData: ' bytes]
    {'ApplyCalibrationData', h, [1 2 3]}, 0, 'ApplyCalibrationData:wrong_input', ['ApplyCalibrationData: ' bytes]
    {'ApplyCalibrationData', h, int8([1 2 3])}, 0, 'ApplyCalibrationData:wrong_input', ['ApplyCalibrationData: ' bytes]
    % Output count, after the inputs.
    {'GetTrackBox', h}, 2, 'GetTrackBox:no_output', 'GetTrackBox: This method requires 1 outputs but 2 outputs were provided'
    {'GetSDKVersion'}, 0, 'GetSDKVersion:no_output', 'GetSDKVersion: This method requires 1 outputs but 0 outputs were provided'
    {'StopGazeData', h}, 1, 'StopGazeData:no_output', 'StopGazeData: This method requires 0 outputs but 1 outputs were provided'
    {'ScreenBasedCalibrationComputeAndApply', h}, 1, 'ScreenBasedCalibrationComputeAndApply:no_output', 'ScreenBasedCalibrationComputeAndApply: This method requires 5 outputs but 1 outputs were provided'
    {'GetGazeData', 'abc'}, 2, 'GetGazeData:wrong_input', ['GetGazeData: ' handle_text]
  };

  failed = 0;
  for i = 1:rows(cases)
    [args, output_count, identifier, message_end] = cases{i, :};
    label = sprintf('case %d (%s)', i, identifier);
    failed = failed + expect_error(label, @() call_with_outputs(@korviresearch, output_count, args), ...
                                   identifier, message_end);
  end
  printf('%d dispatch cases, %d failed\n', rows(cases), failed);
end
