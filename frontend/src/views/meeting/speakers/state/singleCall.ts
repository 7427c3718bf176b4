// A bootstrap that may run once per page, with its own refusal text.
export function singleCall(name: string): () => void {
  let started = false;
  return () => {
    if (started) throw new Error(`${name}() was called twice — the bootstrap is single-call.`);
    started = true;
  };
}
