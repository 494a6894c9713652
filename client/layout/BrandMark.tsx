export function BrandMark({ suffix }: { suffix?: string }) {
  const label = suffix ? `Halvo ${suffix}` : 'Halvo';
  return (
    <span className="brand" role="img" aria-label={label}>
      <img src="/logo.png" alt="" width={28} height={28} />
      <span className="brand-word" aria-hidden="true">
        Halvo{suffix ? <span className="brand-suffix"> {suffix}</span> : null}
      </span>
    </span>
  );
}
