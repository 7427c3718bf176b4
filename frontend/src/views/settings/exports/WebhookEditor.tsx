// The editor of a web-hook action: address, method, credentials, what it
// sends, certificate checks and a test request.
import { useState } from 'react';
import type { DocumentTemplateRef } from '../../../components/export/postMeetingActions';
import { AutosaveText, SettingsRow, SettingsStackedRow } from '../../../components/settings';
import { SegmentedControl, Switch } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { JsonPayloadEditor } from './JsonPayloadEditor';
import type { Payload, WebhookDestination } from './model';
import { TemplateChoice } from './TemplateChoice';
import { TestRow } from './TestRow';
import { useDraft } from './useDraft';
import { WebhookAuthField } from './WebhookAuthField';
import { WebhookCustomHeaders } from './WebhookCustomHeaders';
import { headerRowsOf, unencryptedCredentialsWarning, webhookTestRequest } from './webhookRules';

const METHODS = [
  { value: 'put', label: 'PUT' },
  { value: 'post', label: 'POST' },
] as const;

export interface WebhookEditorProps {
  actionId: string;
  hook: WebhookDestination;
  payload: Payload;
  templates: readonly DocumentTemplateRef[];
  defaultTemplateId: string | null;
  update(partial: Record<string, unknown>): void;
}

export function WebhookEditor({ actionId, hook, payload, templates, defaultTemplateId, update }: WebhookEditorProps) {
  const webhook = usePage().bridge!.webhook;
  const url = useDraft(hook.url);
  const [headersUnsaved, setHeadersUnsaved] = useState(false);
  const destination = (fields: Record<string, unknown>) => update({ destination: fields });
  const unencrypted = unencryptedCredentialsWarning(hook.url ?? '');

  // The test uses what is stored in the keyring, so unsaved header rows are left out.
  const testRequest = async () => {
    const [auth, headers] = await Promise.all([webhook.getAuthHeader(actionId), webhook.getHeaders(actionId)]);
    return webhookTestRequest(
      { url: url.text.trim(), method: hook.method, tlsVerification: hook.tlsVerification, json: payload.format === 'json' },
      typeof auth === 'string' && auth !== '' ? auth : null,
      headerRowsOf(headers),
    );
  };

  return (
    <>
      <SettingsStackedRow
        label="URL"
        hint={
          <>
            Supports the <code>{'{title}'}</code>, <code>{'{date}'}</code> and <code>{'{id}'}</code> variables.
          </>
        }
      >
        <div onInput={url.onInput}>
          <AutosaveText
            type="url"
            aria-label="Webhook URL"
            placeholder="http://127.0.0.1:27123/vault/Meetings/{title}.md"
            value={hook.url}
            commit={(text) => destination({ url: text })}
          />
        </div>
        {unencrypted && (
          <p className="mt-1.5 text-xs text-warn-ink" role="alert" data-testid="webhook-unencrypted-warning">
            {unencrypted}
          </p>
        )}
      </SettingsStackedRow>
      <SettingsRow
        label="HTTP method"
        control={<SegmentedControl value={hook.method} options={METHODS} onChange={(method) => destination({ method })} />}
      />
      <WebhookAuthField actionId={actionId} />
      <WebhookCustomHeaders actionId={actionId} onUnsaved={setHeadersUnsaved} />
      {payload.format === 'document' ? (
        <TemplateChoice
          actionId={actionId}
          templateId={payload.templateId}
          templates={templates}
          defaultTemplateId={defaultTemplateId}
          onChoose={(templateId) => update({ payload: { format: 'document', templateId } })}
        />
      ) : (
        <JsonPayloadEditor sections={payload.sections} dateFormat={payload.dateFormat} onChange={(p) => update({ payload: p })} />
      )}
      <SettingsRow
        label="Verify TLS certificates"
        hint={
          hook.tlsVerification
            ? 'Reject untrusted or self-signed certificates.'
            : "Accept any TLS certificate, including a man-in-the-middle's. Only disable for self-signed certs you trust."
        }
        control={
          <Switch
            aria-label="Verify TLS certificates"
            checked={hook.tlsVerification}
            onChange={(on) => destination({ tlsVerification: on })}
          />
        }
      />
      <TestRow
        hint={
          headersUnsaved
            ? 'Save your custom header changes to include them in the test.'
            : 'Send a small request now to confirm the URL, auth, and TLS settings work.'
        }
        disabled={url.text.trim() === ''}
        request={testRequest}
      />
    </>
  );
}
