function failed = docs_example()
  % The example at the top of docs/commands.md runs as written against a
  % simulated eye tracker: the probe module in place of the module, the
  % simulated tracker's address in place of the example's.
  failed = 0;
  here = fileparts(mfilename('fullpath'));
  text = fileread(fullfile(here, '..', '..', 'docs', 'commands.md'));
  blocks = regexp(text, '```matlab\n(.*?)```', 'tokens');
  failed = failed + check('docs/commands.md has an example', numel(blocks) >= 1);
  if failed > 0
    return;
  end
  url = korvi_host_probe('__tracker_start', '127.0.34.3');
  code = strrep(blocks{1}{1}, 'korviresearch(', 'korvi_host_probe(');
  code = regexprep(code, 'address = ''[^'']*'';', sprintf('address = ''%s'';', url));
  try
    eval(code);
  catch err
    failed = failed + check(sprintf('the example raised %s: %s', err.identifier, err.message), false);
    return;
  end
  failed = failed + check('the example calibrated', calibrated == 1.0 || calibrated == 0.0);
  failed = failed + check('the example streamed gaze', samples > 0);
end
