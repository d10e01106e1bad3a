function [ok, why] = gapless(stamps, step, dropped)
  % True when the device time stamps run in order `step` apart, with exactly
  % `dropped` samples missing: those the research layer dropped (and counted)
  % for time stamps running backwards. Nothing else may be missing or repeated.
  gaps = diff(double(stamps(:)));
  missing = gaps / step - 1;
  ok = all(gaps > 0) && all(missing == round(missing)) && sum(missing) == dropped;
  why = sprintf('%d samples, %d missing, %d dropped by the research layer', numel(stamps), sum(missing), dropped);
end
