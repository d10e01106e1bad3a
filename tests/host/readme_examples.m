function failed = readme_examples()
  % The calls README shows run as typed: every `...korviresearch(...)` code
  % span in it is evaluated and must not raise.
  here = fileparts(mfilename('fullpath'));
  text = fileread(fullfile(here, '..', '..', 'README.md'));
  spans = regexp(text, '`([^`\n]*korviresearch\([^`\n]*)`', 'tokens');
  failed = check('README shows at least one call', numel(spans) > 0);
  for i = 1:numel(spans)
    code = spans{i}{1};
    try
      eval([code ';']);
    catch err
      failed = failed + check(sprintf('%s raised %s', code, err.identifier), false);
    end
  end
end
