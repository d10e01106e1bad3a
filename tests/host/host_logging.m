function failed = host_logging()
  % Log lines reach the script as "KORVI:LOG:warning" warnings, raised by the
  % host thread at its next call (never by the research threads themselves).
  failed = 0;
  p = @korvi_host_probe;
  v = p('GetSDKVersion');
  p('EnableLogging');

  per_thread = 5;
  p('__log_threads', per_thread);  % three threads, one source each; delivered
  lastwarn('');
  out = evalc('v = p(''GetSDKVersion'');');
  lines = regexp(out, 'warning: [^\n]*time stamp:(\d+) source:(\d) level:(\d) msg:([^\n]*)', 'tokens');
  failed = failed + check(sprintf('one warning per line (%d of %d)', numel(lines), 3 * per_thread), ...
                          numel(lines) == 3 * per_thread);
  [message, identifier] = lastwarn();
  failed = failed + check('identifier of log warnings', strcmp(identifier, 'KORVI:LOG:warning'));
  failed = failed + check('log warning ends in a newline', numel(message) > 0 && message(end) == "\n");

  expected_text = {'engine %d', 'layer %d', 'upgrade %d'};
  expected_level = [3 1 2];
  next = [0 0 0];
  for i = 1:numel(lines)
    [stamp, source, level, text] = lines{i}{:};
    s = str2double(source) + 1;
    if s < 1 || s > 3
      failed = failed + check(sprintf('source %s is known', source), false);
      continue;
    end
    want = sprintf(expected_text{s}, next(s));
    failed = failed + check(sprintf('line %d: "%s" is "%s"', i, text, want), strcmp(text, want));
    failed = failed + check(sprintf('line %d level', i), str2double(level) == expected_level(s));
    failed = failed + check(sprintf('line %d time stamp', i), str2double(stamp) > 0);
    next(s) = next(s) + 1;
  end

  % A line with format characters arrives as written.
  p('__log', 'odd %s %d 100%');
  out = evalc('v = p(''GetSDKVersion'');');
  failed = failed + check('format characters kept', ~isempty(strfind(out, 'msg:odd %s %d 100%')));

  % Nothing waits once everything was raised; nothing arrives while disabled.
  out = evalc('v = p(''GetSDKVersion'');');
  failed = failed + check('no warning twice', isempty(strfind(out, 'KORVI')) && isempty(strfind(out, 'msg:')));
  p('DisableLogging');
  p('__log', 'while disabled');
  out = evalc('v = p(''GetSDKVersion'');');
  failed = failed + check('disabled logging raises nothing', isempty(strfind(out, 'while disabled')));

  % A log warning the script made an error comes out as that error (the
  % host drops the closing newline), once; the warnings behind it come with
  % the next call.
  p('EnableLogging');
  p('__log', 'first');
  p('__log', 'second');
  warning('error', 'KORVI:LOG:warning');
  failed = failed + expect_error('log warning made an error', @() p('GetSDKVersion'), ...
                                 'KORVI:LOG:warning', 'msg:first');
  warning('on', 'KORVI:LOG:warning');
  out = evalc('v = p(''GetSDKVersion'');');
  failed = failed + check('the next line follows', ~isempty(strfind(out, 'msg:second')) && ...
                                                   isempty(strfind(out, 'msg:first')));
  clear korvi_host_probe
end
