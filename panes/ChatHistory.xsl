<?xml version="1.0" encoding="ISO-8859-1"?>
<!-- The chat history viewer's page: one table of the recorded texts of one
     peer, conversation by conversation. The program replaces the five column
     headings with the user-interface language's when it writes this file. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="ISO-8859-1" indent="yes"/>

  <xsl:variable name="ColumnHeader_Date">Date</xsl:variable>
  <xsl:variable name="ColumnHeader_Time">Time</xsl:variable>
  <xsl:variable name="ColumnHeader_From">From</xsl:variable>
  <xsl:variable name="ColumnHeader_To">To</xsl:variable>
  <xsl:variable name="ColumnHeader_Message">Message</xsl:variable>

  <!-- 1 adds a first column with the conversation number. -->
  <xsl:variable name="Debug" select="0"/>
  <xsl:variable name="TableStyle">font-family: Verdana; font-size: 67%; text-align: left; vertical-align: top; table-layout: fixed</xsl:variable>
  <xsl:variable name="GutterStyle">width: 2ex</xsl:variable>
  <xsl:variable name="HeaderStyle">border-bottom: 1px solid black</xsl:variable>
  <xsl:variable name="UseZebraStripe" select="1"/>
  <xsl:variable name="ZebraStripeStyle">background-color: #e0edff</xsl:variable>
  <xsl:variable name="MostRecentSessionFirst" select="0"/>

  <xsl:template match="/">
    <html dir="ltr">
      <head>
        <title>Message Log for <xsl:value-of select="Log/@Username"/></title>
      </head>
      <body>
        <xsl:apply-templates select="Log"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="Log">
    <table cellspacing="0" cellpadding="0" style="{$TableStyle}">
      <col/>
      <xsl:if test="$Debug = 1">
        <col style="width: 6ex"/>
        <col style="{$GutterStyle}"/>
      </xsl:if>
      <col style="width: 16ex"/>
      <col style="{$GutterStyle}"/>
      <col style="width: 16ex"/>
      <col style="{$GutterStyle}"/>
      <col style="width: 30ex"/>
      <col style="{$GutterStyle}"/>
      <col style="width: 30ex"/>
      <col style="{$GutterStyle}"/>
      <col style="width: 100ex"/>
      <thead>
        <tr>
          <xsl:if test="$Debug = 1">
            <th style="{$HeaderStyle}">#</th>
            <th/>
          </xsl:if>
          <th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_Date"/></th>
          <th/>
          <th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_Time"/></th>
          <th/>
          <th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_From"/></th>
          <th/>
          <th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_To"/></th>
          <th/>
          <th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_Message"/></th>
        </tr>
      </thead>
      <tbody>
        <xsl:choose>
          <xsl:when test="$MostRecentSessionFirst = 1">
            <xsl:apply-templates select="Message">
              <xsl:sort select="@HistoryID" data-type="number" order="descending"/>
              <xsl:sort select="@DateTime" data-type="number" order="ascending"/>
            </xsl:apply-templates>
          </xsl:when>
          <xsl:otherwise>
            <xsl:apply-templates select="Message">
              <xsl:sort select="@HistoryID" data-type="number" order="ascending"/>
              <xsl:sort select="@DateTime" data-type="number" order="ascending"/>
            </xsl:apply-templates>
          </xsl:otherwise>
        </xsl:choose>
      </tbody>
    </table>
  </xsl:template>

  <xsl:template match="Message">
    <tr>
      <xsl:if test="$UseZebraStripe = 1 and @HistoryID mod 2 = 1">
        <xsl:attribute name="style"><xsl:value-of select="$ZebraStripeStyle"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="$Debug = 1">
        <td><xsl:value-of select="@HistoryID"/></td>
        <td/>
      </xsl:if>
      <td class="date"><xsl:value-of select="@Date"/></td>
      <td/>
      <td class="time"><xsl:value-of select="@Time"/></td>
      <td/>
      <td class="from"><xsl:apply-templates select="From/User"/></td>
      <td/>
      <td class="to"><xsl:apply-templates select="To/User"/></td>
      <td/>
      <td class="text"><span style="{Text/@Style}"><xsl:value-of select="Text"/></span></td>
    </tr>
  </xsl:template>

  <xsl:template match="User">
    <xsl:if test="position() &gt; 1">, </xsl:if>
    <xsl:value-of select="@DisplayName"/>
  </xsl:template>
</xsl:stylesheet>
