// The bug report form's state and its send: field errors only after a send
// attempt, one send at a time, and the thanks line for a few seconds after a
// success.
//   const form = useBugReport((input) => bridge.feedback.submit(input));
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../bridge/pending';
import { feedbackInput, fieldErrors, type FeedbackInput } from './bugReport';

export const THANKS_MS = 5000;

export function useBugReport(submit: (input: FeedbackInput) => Promise<unknown>) {
  const [message, setMessageText] = useState('');
  const [replyEmail, setReplyEmailText] = useState('');
  const [includeLogs, setIncludeLogs] = useState(true);
  const [includeSystemInfo, setIncludeSystemInfo] = useState(true);
  const [attempted, setAttempted] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The address the thanks line names, or null while no thanks is shown.
  const [thanksTo, setThanksTo] = useState<string | null>(null);
  const sendingRef = useRef(false);
  const thanksTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (thanksTimer.current) clearTimeout(thanksTimer.current);
    };
  }, []);

  const errors = fieldErrors({ message, replyEmail });

  const send = useCallback(() => {
    setAttempted(true);
    if (sendingRef.current) return;
    const draft = { message, replyEmail };
    const problems = fieldErrors(draft);
    if (problems.message || problems.replyEmail) return;
    const input = feedbackInput(draft, includeLogs, includeSystemInfo);
    sendingRef.current = true;
    setSending(true);
    setError(null);
    submit(input)
      .then(() => {
        if (!mounted.current) return;
        setMessageText('');
        setReplyEmailText(input.replyEmail);
        setAttempted(false);
        setIncludeLogs(true);
        setIncludeSystemInfo(true);
        setThanksTo(input.replyEmail);
        if (thanksTimer.current) clearTimeout(thanksTimer.current);
        thanksTimer.current = setTimeout(() => setThanksTo(null), THANKS_MS);
      })
      .catch((failure: unknown) => {
        console.error('[feedback] submit failed:', failure);
        if (mounted.current) setError(`Failed to send feedback: ${errorText(failure)}`);
      })
      .finally(() => {
        sendingRef.current = false;
        if (mounted.current) setSending(false);
      });
  }, [message, replyEmail, includeLogs, includeSystemInfo, submit]);

  return {
    message,
    setMessage: (text: string) => {
      setMessageText(text);
      setError(null);
    },
    replyEmail,
    setReplyEmail: (text: string) => {
      setReplyEmailText(text);
      setError(null);
    },
    includeLogs,
    setIncludeLogs,
    includeSystemInfo,
    setIncludeSystemInfo,
    /** The field errors to show: none before a send attempt. */
    shownErrors: attempted ? errors : { message: null, replyEmail: null },
    sending,
    error,
    thanksTo,
    send,
  };
}
