<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Message templates for the tests of TrMessage: a few shapes the real ones have. -->
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Message</name>
    <message>
        <source>下载失败：%1（%2）</source>
        <translation>Download failed: %1 (%2)</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>Download failed: %1</translation>
    </message>
    <message>
        <source>无法连接服务器（%1）</source>
        <translation>Cannot connect to the server (%1)</translation>
    </message>
    <message>
        <source>需要付费</source>
        <translation>Paid song</translation>
    </message>
    <message>
        <source>歌单共 %1 首，只读到 %2 首：%3</source>
        <translation>The playlist has %1 songs, only %2 were read: %3</translation>
    </message>
    <message>
        <source>%1 秒后第 %2 次重试</source>
        <translation>Try %2 in %1 s</translation>
    </message>
    <message>
        <source>未翻译的消息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1</source>
        <translation>every text</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>界面语言：</source>
        <translation>Interface language:</translation>
    </message>
</context>
</TS>
