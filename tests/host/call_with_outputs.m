function call_with_outputs(fn, output_count, args)
  % Calls fn(args{:}) asking for exactly output_count outputs.
  if output_count == 0
    fn(args{:});
  else
    out = cell(1, output_count);
    [out{:}] = fn(args{:});
  end
end
