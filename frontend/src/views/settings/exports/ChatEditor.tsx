// The editor of a Discord or Slack action: the channel's web-hook address,
// the template, the service's message limits and a test post.
import type { DocumentTemplateRef } from '../../../components/export/postMeetingActions';
import {
  DISCORD_WEBHOOK_PREFIX,
  isDiscordWebhookUrl,
  isSlackWebhookUrl,
  SLACK_WEBHOOK_PREFIX,
} from '../../../components/export/webhookAddress';
import { AutosaveText, SettingsRow, SettingsStackedRow } from '../../../components/settings';
import type { ChatDestination, Payload } from './model';
import { TemplateChoice } from './TemplateChoice';
import { TestRow } from './TestRow';
import { useDraft } from './useDraft';
import { chatTestRequest } from './webhookRules';

const SERVICES = {
  discord: {
    hint: "In Discord, open the channel's settings, then Integrations, then Webhooks, and copy the webhook URL. Anyone with this URL can post to the channel, so treat it like a password.",
    prefix: DISCORD_WEBHOOK_PREFIX,
    valid: isDiscordWebhookUrl,
    error: `That isn't a Discord webhook URL. It starts with ${DISCORD_WEBHOOK_PREFIX}.`,
    limits:
      'Discord allows 2,000 characters per message. Long notes are split across up to 10 messages; anything past that is left out with a note. A short template suits this best.',
  },
  slack: {
    hint: 'In Slack, create an app with Incoming Webhooks turned on, add a webhook for the channel, and copy its URL. Anyone with this URL can post to the channel, so treat it like a password.',
    prefix: SLACK_WEBHOOK_PREFIX,
    valid: isSlackWebhookUrl,
    error: `That isn't a Slack webhook URL. It starts with ${SLACK_WEBHOOK_PREFIX}.`,
    limits: "Slack allows 40,000 characters per message. Longer notes are cut with a note at the end. Headings and bold carry over; tables don't.",
  },
} as const;

export interface ChatEditorProps {
  actionId: string;
  chat: ChatDestination;
  payload: Payload;
  templates: readonly DocumentTemplateRef[];
  defaultTemplateId: string | null;
  update(partial: Record<string, unknown>): void;
}

export function ChatEditor({ actionId, chat, payload, templates, defaultTemplateId, update }: ChatEditorProps) {
  const service = SERVICES[chat.kind];
  const url = useDraft(chat.url);
  const entered = url.text.trim();
  const valid = service.valid(entered);
  return (
    <>
      <SettingsStackedRow label="Webhook URL" hint={service.hint}>
        <div onInput={url.onInput}>
          <AutosaveText
            type="url"
            aria-label="Webhook URL"
            placeholder={`${service.prefix}…`}
            value={chat.url}
            commit={(text) => update({ destination: { url: text } })}
          />
        </div>
        {entered !== '' && !valid && (
          <p className="mt-1.5 text-xs text-rec-ink" role="alert">
            {service.error}
          </p>
        )}
      </SettingsStackedRow>
      <TemplateChoice
        actionId={actionId}
        templateId={payload.format === 'document' ? payload.templateId : null}
        templates={templates}
        defaultTemplateId={defaultTemplateId}
        onChoose={(templateId) => update({ payload: { format: 'document', templateId } })}
      />
      <SettingsRow label="Message limits" hint={service.limits} />
      <TestRow
        hint="Post a short message to the channel now to confirm the URL works."
        disabled={!valid}
        request={async () => chatTestRequest(chat.kind, entered)}
      />
    </>
  );
}
