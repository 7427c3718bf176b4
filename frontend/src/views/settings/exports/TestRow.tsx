// "Test webhook": sends one request now and shows how it went, "Success" for
// a moment or the failure cut to one line with the whole text on hover.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../../bridge/pending';
import { Button, Tooltip } from '../../../components/shared';
import { SettingsRow } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import { firstLine, testOutcome, type TestOutcome, type TestRequest } from './webhookRules';

export const SUCCESS_SHOWN_MS = 3000;

export interface TestRowProps {
  hint: string;
  /** Besides while a test runs. */
  disabled: boolean;
  /** The request to send, read when the button is pressed (it may fetch stored credentials). */
  request(): Promise<TestRequest>;
}

export function TestRow({ hint, disabled, request }: TestRowProps) {
  const { bridge } = usePage();
  const [testing, setTesting] = useState(false);
  const [outcome, setOutcome] = useState<TestOutcome | null>(null);
  const shown = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (shown.current && clearTimeout(shown.current)), []);

  const run = async () => {
    if (shown.current) clearTimeout(shown.current);
    setTesting(true);
    setOutcome(null);
    let result: TestOutcome;
    try {
      const r = await request();
      result = testOutcome(await bridge!.webhook.test(r.url, r.method, r.authHeader, r.headers, r.body, r.contentType, r.tlsVerification));
    } catch (error) {
      result = { ok: false, text: errorText(error) };
    }
    setTesting(false);
    setOutcome(result);
    if (result.ok) shown.current = setTimeout(() => setOutcome(null), SUCCESS_SHOWN_MS);
  };

  return (
    <SettingsRow
      label="Test webhook"
      hint={hint}
      control={
        <>
          {outcome?.ok && (
            <span className="text-xs text-good" data-testid="webhook-test-result">
              Success
            </span>
          )}
          {outcome && !outcome.ok && (
            <Tooltip content={outcome.text} multiline>
              <span className="max-w-[14rem] truncate text-xs text-rec-ink" role="alert" data-testid="webhook-test-result">
                {firstLine(outcome.text)}
              </span>
            </Tooltip>
          )}
          <Button size="sm" disabled={disabled || testing} onClick={() => void run()}>
            {testing ? 'Testing…' : 'Send test'}
          </Button>
        </>
      }
    />
  );
}
